#include "KR/ui/krDrawText.h"

namespace KR {

CDrawText* CDrawText::Create()
{
    return new CDrawText();
}

} // namespace KR
