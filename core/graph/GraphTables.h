// The action graph's tables by id, turning its compile actions into CompileActions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/graph/GraphTypes.h"
#include "core/graph/IdTable.h"

namespace Tarnwick::Graph {

// The action graph's tables by id, filled element by element in whatever
// order the input gives them, and its compile actions turned into
// CompileActions as soon as everything they refer to is known.
//
// Kept: targets, configurations, path fragments, and of each artifact the
// little that tells whether it lies in a tool configuration's output tree.
// An action that refers to an element not seen yet waits, holding only its
// ids and arguments, until that element arrives; finish() then reports any
// that never does. Actions of other mnemonics are counted and dropped.
class GraphTables {
  public:
    using Emit = std::function<void(CompileAction&)>;

    // `inputName` names the input in messages; `emit` receives each compile
    // action when it is complete: in input order, except that an action that
    // had to wait comes when the element it waited for arrives.
    GraphTables(std::string inputName, Emit emit);

    void addTarget(Element& e);
    void addConfiguration(Element& e);
    void addArtifact(Element& e);
    void addFragment(Element& e);
    void addAction(Element& e);

    // Throws InputError naming the first waiting action and the id it refers
    // to, when one still waits at the end of the input.
    void finish();

    // True while no element at all has been read.
    bool empty() const;

    KeptTables kept() const;

  private:
    enum class Kind : std::uint8_t { Target, Configuration, Artifact, Fragment };
    using Key = std::uint64_t;
    static Key key(Kind kind, std::uint32_t id) { return (static_cast<Key>(kind) << 32) | id; }

    struct Configuration {
        std::string mnemonic;
        bool isTool;
    };
    // An artifact's path fragment, or when it has none (an exec path instead)
    // whether that path lies in a tool configuration's output tree.
    struct Artifact {
        std::uint32_t pathFragmentId;
        bool toolPath;
    };
    struct Fragment {
        std::string_view label;  // in m_strings
        std::uint32_t parentId;
    };
    // A compile action as read, before its ids are resolved.
    struct Pending {
        std::size_t position;  // 1-based, among all actions
        std::uint32_t targetId;
        std::uint32_t configurationId;
        std::uint32_t outputId;
        std::vector<std::string> arguments;
    };

    std::optional<Key> missingFor(const Pending& action) const;
    bool outputInToolTree(std::uint32_t artifactId) const;
    void complete(Pending& action);
    void arrived(Kind kind, std::uint32_t id);
    InputError missing(std::size_t action, Key what) const;

    std::string m_inputName;
    Emit m_emit;
    std::size_t m_actionCount = 0;
    StringStore m_strings;  // the labels of targets and path fragments
    IdTable<std::string_view> m_labels;
    IdTable<Configuration> m_configurations;
    IdTable<Artifact> m_artifacts;
    IdTable<Fragment> m_fragments;
    // The actions that wait, by position, and what each one waits for.
    std::map<std::size_t, Pending> m_waiting;
    std::unordered_multimap<Key, std::size_t> m_waitingFor;
};

}  // namespace Tarnwick::Graph
