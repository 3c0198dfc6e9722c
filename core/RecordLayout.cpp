#include "RecordLayout.h"

namespace Tarnwick {

const char* const kRecordTagLine = "------- dodazuduzo v.10.4.2.N0B0 (tarnwick) -------";

void writeRecordHeader(std::ostream& record, const std::string& owner, const std::string& mnemonic,
                       const std::string& subtype, const Settings& settings) {
    record << kRecordTagLine << "\n";
    record << "# owner: " << owner << "\n";
    record << "# mnemonic: " << mnemonic << "\n";
    if (!subtype.empty()) record << "# subtype: " << subtype << "\n";
    record << "working_dir=" << settings.workingDirectory.string() << "\n";
    record << "project_name=" << settings.projectName << "\n";
}

}  // namespace Tarnwick
