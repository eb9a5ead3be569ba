#pragma once
// Stands in until the interface layer's text drawer is built: it keeps the two parameters the
// engine sets and draws nothing.
namespace KR {

class CDrawText {
public:
    static CDrawText* Create();
    void SetParameters(float first, float second)
    {
        m_first = first;
        m_second = second;
    }
    float GetFirstParameter() const { return m_first; }
    float GetSecondParameter() const { return m_second; }

private:
    float m_first = 0, m_second = 0;
};

} // namespace KR
