#ifndef GREETER_LANG_H
#define GREETER_LANG_H

namespace greeter {

// Language tag of the greetings, e.g. "en".
const char* language();

// Character between the language tag and the rest, e.g. '-'.
char separator();

}  // namespace greeter

#endif
