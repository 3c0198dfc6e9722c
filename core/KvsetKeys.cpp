// The table of kvset keys, as options for the option library and as the help screen lists them.
#include "core/KvsetKeys.h"

#include <boost/program_options/value_semantic.hpp>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace Tarnwick {

const char kExactArgumentsKey[] = "tarnwick.exactarguments";

namespace {

using List = std::vector<std::string>;

struct KvsetKey {
    const char* name;
    bool list;
    // The setting a list key fills as it is read, or none.
    List Settings::*target;
    bool listedInHelp;
};

// In help-screen order.
const KvsetKey kKeys[] = {
    {"tarnwick.bdfoutputdir", false, nullptr, true},
    {"tarnwick.workingdirectory", false, nullptr, true},
    {"tarnwick.projectname", false, nullptr, true},
    {"tarnwick.searchvalue", true, &Settings::searchvalue, true},
    {"tarnwick.trimprefix", true, &Settings::trimprefix, true},
    {"tarnwick.replacestring", true, nullptr, true},
    {"tarnwick.excludearguments", true, &Settings::excludearguments, true},
    {"tarnwick.removeinclude", true, &Settings::removeinclude, true},
    {kExactArgumentsKey, false, nullptr, false},
};

}  // namespace

po::options_description kvsetOptions(Settings* settings) {
    po::options_description options("Kvset File Options");
    for (const KvsetKey& key : kKeys) {
        if (!key.list) {
            options.add_options()(key.name, po::value<std::string>());
            continue;
        }
        List* bound = settings && key.target ? &(settings->*key.target) : nullptr;
        options.add_options()(key.name, po::value<List>(bound)->multitoken()->composing());
    }
    return options;
}

void printListedKvsetKeys(std::ostream& out) {
    for (const KvsetKey& key : kKeys) {
        if (key.listedInHelp) out << "  " << key.name << "\n";
    }
}

}  // namespace Tarnwick
