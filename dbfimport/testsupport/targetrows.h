// The rows of the import's target list as the run takes them: every target
// field, paired ones as "TARGET\tSOURCE".
#pragma once

#include <string>
#include <vector>

namespace testsupport {

std::vector<std::string> TargetRows(const std::vector<std::string>& pairs = {});

} // namespace testsupport
