// The benchmark's tables, printed as Markdown: the summary of figures against their goals, the
// phases of the first swap, resident memory by mapping, instructions by object and the loader's
// benchmarks. Everything here works on what the runs measured; nothing here runs a program.
#pragma once

#include "bench_runs.h"

// All of them, in the order of BENCHMARKS.md.
void printReport(const Context& c, const Measurements& m);
