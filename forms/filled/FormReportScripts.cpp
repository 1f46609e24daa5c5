// The filled form's script entry points.
#include "filled/FormReportData.h"

namespace kv {

void OXNFormReportData::RunCalcScript() {}
void OXNFormReportData::RunFieldChangedScript(OXNFormField&) {}
std::string OXNFormReportData::GetLookUpClassScript() { return std::string(); }

}  // namespace kv
