// The loader's columns come from the C heap.
#include "data/column_storage.h"

#include <cstdlib>

double* obtainColumn(int count) {
    return static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)));
}

void releaseColumn(double* column) { std::free(column); }
