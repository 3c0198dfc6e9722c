// The table of the action graph's lists and fields that are read, and storing their values.
#include "core/graph/ElementFields.h"

#include <utility>

#include "core/RecordLayout.h"

namespace Tarnwick::Graph {

// Gives one entry per list of the graph that is read. Each entry holds the GraphTables method that
// takes a finished element and the fields to keep, each mapped to the Slot it is stored under.
std::vector<GraphList> graphLists(const ActionGraphSchema::Compiled& c) {
    return {
        {c.actions,
         &GraphTables::addAction,
         {{c.actionMnemonic, Slot::Mnemonic},
          {c.actionTargetId, Slot::TargetId},
          {c.actionConfigurationId, Slot::ConfigurationId},
          {c.actionArguments, Slot::Arguments},
          {c.actionOutputIds, Slot::OutputIds},
          {c.actionPrimaryOutputId, Slot::PrimaryOutputId}}},
        {c.artifacts,
         &GraphTables::addArtifact,
         {{c.artifactId, Slot::Id},
          {c.artifactPathFragmentId, Slot::PathFragmentId},
          {c.artifactExecPath, Slot::ExecPath}}},
        {c.pathFragments,
         &GraphTables::addFragment,
         {{c.fragmentId, Slot::Id},
          {c.fragmentLabel, Slot::Label},
          {c.fragmentParentId, Slot::ParentId}}},
        {c.targets,
         &GraphTables::addTarget,
         {{c.targetId, Slot::Id}, {c.targetLabel, Slot::Label}}},
        {c.configurations,
         &GraphTables::addConfiguration,
         {{c.configurationId, Slot::Id},
          {c.configurationMnemonic, Slot::Mnemonic},
          {c.configurationIsTool, Slot::IsTool}}},
    };
}

namespace {

// The single string and number fields of an element, by slot.
const std::pair<Slot, std::string Element::*> kStringFields[] = {
    {Slot::Label, &Element::label},
    {Slot::ExecPath, &Element::execPath},
    {Slot::Mnemonic, &Element::mnemonic},
};
const std::pair<Slot, std::uint32_t Element::*> kNumberFields[] = {
    {Slot::Id, &Element::id},
    {Slot::ParentId, &Element::parentId},
    {Slot::PathFragmentId, &Element::pathFragmentId},
    {Slot::TargetId, &Element::targetId},
    {Slot::ConfigurationId, &Element::configurationId},
    {Slot::PrimaryOutputId, &Element::primaryOutputId},
};

}  // namespace

std::string* stringTarget(Element& e, Slot slot) {
    if (slot == Slot::Arguments) {
        // Arguments of an action whose mnemonic is already known and is not the compile one go to
        // the scratch string e.skipped and are dropped. When the mnemonic has not been seen yet,
        // they are kept.
        if (!e.mnemonic.empty() && e.mnemonic != kCompileMnemonic) {
            e.skipped.clear();
            return &e.skipped;
        }
        // Strings in arguments are reused to keep their capacity. With 5 held and argumentCount 2,
        // the third is cleared and reused; only at argumentCount 5 is a new one added.
        if (e.argumentCount == e.arguments.size()) e.arguments.emplace_back();
        std::string& next = e.arguments[e.argumentCount++];
        next.clear();
        return &next;
    }
    for (const auto& [known, member] : kStringFields) {
        if (known == slot) {
            (e.*member).clear();
            return &(e.*member);
        }
    }
    // Returns null for slots with no string field, such as Id or IsTool; storeString then reports
    // false.
    return nullptr;
}

bool storeString(Element& e, Slot slot, const std::string& value) {
    std::string* target = stringTarget(e, slot);
    if (target != nullptr) target->assign(value);
    return target != nullptr;
}

bool storeNumber(Element& e, Slot slot, std::uint32_t value) {
    if (slot == Slot::OutputIds) {
        // Only the first output id is kept: outputs 7, 9 and 12 leave firstOutputId at 7.
        if (!e.hasOutput) e.firstOutputId = value;
        e.hasOutput = true;
        return true;
    }
    for (const auto& [known, member] : kNumberFields) {
        if (known == slot) {
            e.*member = value;
            return true;
        }
    }
    return false;
}

bool storeBool(Element& e, Slot slot, bool value) {
    // IsTool is the only boolean slot.
    if (slot != Slot::IsTool) return false;
    e.isTool = value;
    return true;
}

}  // namespace Tarnwick::Graph
