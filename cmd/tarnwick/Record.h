// Writing one BDF record from a decoded action: its header lines, then the body.
#pragma once

#include <google/protobuf/message.h>

#include <optional>
#include <ostream>
#include <string>

#include "cmd/tarnwick/DecodeError.h"
#include "core/Settings.h"

namespace Tarnwick {

// Writes one BDF record: the tag line, owner, mnemonic, optional subtype,
// working directory, project name, then the body unchanged. Returns
// SchemaCheckFailed, having written nothing, when the message has no string
// fields owner and mnemonic.
std::optional<DecodeError> writeRecord(std::ostream& record,
                                       const google::protobuf::Message& message,
                                       const std::string& subtype, const std::string& body,
                                       const Settings& settings);

}  // namespace Tarnwick
