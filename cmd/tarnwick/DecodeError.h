// Why tarnwick's decode of an action file made no record.
#pragma once

#include <string>

#include "lib/Exception.h"

namespace Tarnwick {

// The decoder prints nothing; tarnwick's front end reports it (Driver.cpp).
struct DecodeError {
    enum class Kind {
        SchemaDoesNotParse,  // `subject` is the schema's path
        SchemaCheckFailed,   // the schema lacks what decoding needs; `subject` is the check
        InputDoesNotParse,   // `subject` is the action file
    };
    Kind kind;
    std::string subject;
    Marrow::SourcePlace place;  // where a check failed
};

// A check of what the schema gives that failed at `place`; `check` names it
// as the check's report does.
inline DecodeError schemaCheckFailed(const char* check, const Marrow::SourcePlace& place) {
    return {DecodeError::Kind::SchemaCheckFailed, check, place};
}

}  // namespace Tarnwick
