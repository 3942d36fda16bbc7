#include "app/auditsink.h"

#include "toolkit/ldicomds.h"

namespace {

std::string ValueOf(LDicomDS& ds, uint32_t tag)
{
    const DicomElement* element = ds.FindFirstElement(nullptr, tag);
    return element ? ds.GetStringValue(element, 0, 1) : std::string();
}

}  // namespace

AuditInstance ReadAuditInstance(LDicomDS& ds)
{
    AuditInstance instance;
    instance.strPatientID = ValueOf(ds, 0x00100020);
    instance.strPatientName = ValueOf(ds, 0x00100010);
    instance.strStudyUID = ValueOf(ds, 0x0020000D);
    instance.strClassUID = ValueOf(ds, 0x00080016);
    instance.strInstanceUID = ValueOf(ds, 0x00080018);
    return instance;
}
