#pragma once
// A render object that counts the live instances, to see when a collector really deletes them.
#include "KR/dev/materials/krRenderObj.h"

namespace krtest {

class CountedRenderObj : public KR::IRenderObj {
public:
    explicit CountedRenderObj(int& live) : m_live(live) { ++m_live; }
    ~CountedRenderObj() override { --m_live; }

private:
    int& m_live;
};

} // namespace krtest
