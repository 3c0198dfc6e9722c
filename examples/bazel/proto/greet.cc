/*
 * Fills an example::Greeting and prints its protobuf debug text.
 */
#include <iostream>

#include "proto/greeting.pb.h"

int main() {
    example::Greeting greeting;
    greeting.set_text("hello");
    greeting.set_times(2);
    std::cout << greeting.DebugString();
    return 0;
}
