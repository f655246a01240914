// The generic model's name comparison: the platform's one case-insensitive
// comparison, so the model agrees with the validators, the catalog and the wizard.
#include "UDB/udb_name.h"

#include "platform/unicode/uni_case.h"

namespace udb_detail {

bool same_name(const std::u16string& a, const std::u16string& b) { return uni_equal_no_case(a, b); }

}  // namespace udb_detail
