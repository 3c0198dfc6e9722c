#ifndef GREETER_LANG_H
#define GREETER_LANG_H

namespace greeter {

// Language tag of the greetings, e.g. "en".
const char* language();

}  // namespace greeter

#endif
