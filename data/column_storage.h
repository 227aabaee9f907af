// Where the loader's columns come from. Kept in a library of its own so that tests can link a
// version that fails a chosen request.
#pragma once

// A new column of count doubles, or nullptr when storage is exhausted.
double* obtainColumn(int count);
void releaseColumn(double* column);
