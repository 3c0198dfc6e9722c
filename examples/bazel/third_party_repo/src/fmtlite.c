/*
 * Formats through snprintf, returning the full length even when the text is cut short.
 */
#include "fmtlite/fmtlite.h"

#include <stdio.h>

int fmtlite_greet(char* out, size_t size, const char* greeting, const char* name) {
    return snprintf(out, size, "%s, %s!", greeting, name);
}
