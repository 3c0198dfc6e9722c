// Decoding a Bazel action file with the installed schema into at most one BDF record.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cmd/tarnwick/DecodeError.h"
#include "core/Rewriter.h"
#include "core/Settings.h"

namespace Tarnwick {

// Largest action file that is decoded; anything bigger fails like a corrupt file.
constexpr long long kMaxActionFileBytes = 64LL * 1024 * 1024;

// Compiles the installed schema, decodes targetInputFile and, when the scan
// yields a body, writes one whole record into `record`. Uses the global settings.
// What it builds from the schema is never released: for the process's own
// decode, which ends it. Returns why it made no record, or nothing.
std::optional<DecodeError> performDecode(const std::string& targetInputFile, std::ostream& record,
                                         std::string& compilerName);

// The schema compiled for decoding action files, and the message they are
// decoded into; for a caller that decodes many files with one schema.
// Releases everything it built when it is destroyed.
class ActionDecoder {
  public:
    // `definitionsPathText` names the schema in messages.
    explicit ActionDecoder(const std::string& definitionsPathText);
    ~ActionDecoder();
    ActionDecoder(const ActionDecoder&) = delete;
    ActionDecoder& operator=(const ActionDecoder&) = delete;

    // Compiles the schema text. Returns SchemaDoesNotParse when it does not
    // parse, and SchemaCheckFailed when it parses but does not build or lacks
    // ExtraActionInfo; nothing when it is ready.
    std::optional<DecodeError> prepare(const std::string& definitionsText);

    // Decodes targetInputFile with the prepared schema and, when the scan
    // with `rules` (compiled from `settings`) yields a body, writes one whole
    // record into `record`. Returns InputDoesNotParse when the file does not
    // decode, and SchemaCheckFailed when the schema's ExtraActionInfo lacks a
    // header field that a record needs; throws what the scan and the record
    // throw.
    std::optional<DecodeError> decode(const std::string& targetInputFile,
                                      const CompiledRules& rules, std::ostream& record,
                                      std::string& compilerName, const Settings& settings);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace Tarnwick
