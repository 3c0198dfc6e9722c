#ifndef FMTLITE_FMTLITE_H
#define FMTLITE_FMTLITE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes "<greeting>, <name>!" into out (at most size bytes, terminated).
   Returns the length the full text would have. */
int fmtlite_greet(char* out, size_t size, const char* greeting, const char* name);

#ifdef __cplusplus
}
#endif

#endif
