/* layout_check.cpp - the compile-time layout check of the shared records, compiled as C++. */
#include "layout_check.c"
