/*
 * Draws the engine's own text from a queue that lasts for one recording of the interface. The
 * first drawer creates the shared renderer and registers it with the interface. Queue() puts a raw
 * pointer into the renderer's list; Render() draws that list and empties it, so a drawer that
 * should stay visible must be queued again for each recording. Text, position and queue are shared
 * between threads under s_queueLock, while font work runs under UIL::g_Lock.
 */
#include "KR/ui/krDrawText.h"

#include "KR/ui/krFontFace.h"
#include "KSL/core/crSync.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>

namespace KR {

namespace {

// The text-drawer queue lock; it also guards every drawer's text and position, which the engine
// changes on its threads while the renderer reads them.
KSL::CriticalSection s_queueLock;
TextDrawRenderer* s_renderer = nullptr;

} // namespace

CDrawText::CDrawText()
{
    m_font = UIL::GetFontID("Lucida Console,12,bold");
    TextDrawRenderer* created = nullptr;
    {
        // Testing and creating under one lock keeps two threads with their first drawers from
        // making two renderers.
        KSL::ScopedLock lock(s_queueLock);
        if (!s_renderer)
            s_renderer = created = new TextDrawRenderer();
    }
    // Outside the queue lock: the interface lock always comes first.
    if (created)
        UIL::RegisterRenderer(-1, created);
}

CDrawText* CDrawText::Create()
{
    return new CDrawText();
}

CDrawText::~CDrawText()
{
    // The queue holds raw pointers, so every entry of this drawer must go before its memory does.
    KSL::ScopedLock lock(s_queueLock);
    if (s_renderer)
        s_renderer->Remove(this);
}

void CDrawText::SetText(const char* text)
{
    {
        KSL::ScopedLock lock(s_queueLock);
        // Null and empty text mean the same; clearing an already empty drawer returns before the
        // interface is invalidated.
        if (!text || !*text) {
            if (m_text.empty())
                return;
            m_text.clear();
        } else {
            m_text = text;
        }
    }
    UIL::Invalidate();
}

void CDrawText::SetPosition(float x, float y)
{
    KSL::ScopedLock lock(s_queueLock);
    m_x = x;
    m_y = y;
}

float CDrawText::GetX()
{
    KSL::ScopedLock lock(s_queueLock);
    return m_x;
}

float CDrawText::GetY()
{
    KSL::ScopedLock lock(s_queueLock);
    return m_y;
}

void CDrawText::Queue()
{
    KSL::ScopedLock lock(s_queueLock);
    if (s_renderer)
        s_renderer->Add(this);
}

bool CDrawText::IsQueued()
{
    KSL::ScopedLock lock(s_queueLock);
    return s_renderer && s_renderer->Holds(this);
}

int32_t CDrawText::GetLineHeight()
{
    KSL::ScopedLock lock(UIL::g_Lock);
    IFontFace* face = UIL::GetFontFace(m_font);
    return face ? std::max(face->Measure("", nullptr).max.y, 0) : 0;
}

std::string CDrawText::GetText()
{
    KSL::ScopedLock lock(s_queueLock);
    return m_text;
}

int32_t CDrawText::GetWidth()
{
    // The text is copied first, so the queue lock is released again before the interface lock is
    // taken.
    const std::string text = GetText();
    KSL::ScopedLock lock(UIL::g_Lock);
    IFontFace* face = UIL::GetFontFace(m_font);
    return face && !text.empty() ? std::max(face->Measure(text.c_str(), nullptr).max.x, 0) : 0;
}

// Reads text and position without locking, because Render() calls it with the queue lock held.
void CDrawText::Draw()
{
    if (!enabled || m_text.empty())
        return;
    const int32_t lineHeight = GetLineHeight();
    const int32_t x = int32_t(m_x);
    int32_t y = int32_t(m_y);
    UIL::SetClipRect({{0, 0}, {KSL::Terminal::GetScreenWidth(), KSL::Terminal::GetScreenHeight()}});
    size_t begin = 0;
    for (;;) {
        // "a\nb" at y = 1 with a line height of 16 is drawn at 1 and 17; a trailing newline adds
        // an empty line.
        const size_t end = m_text.find('\n', begin);
        const std::string line = m_text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        {
            KSL::ScopedLock lock(UIL::g_Lock);
            const KSL::Box box = UIL::MeasureTextWithFontID(m_font, line.c_str(), nullptr).Offset({x, y});
            UIL::SetTransition(0);
            UIL::StretchTextEffectWithFontID(m_font, line.c_str(), box, 0xFFFFFFFFu, UIL::TextEffect::kDropShadow,
                                             0xFF000000u, 1, 1, 1, KSL::Point::NoHeight, 0, 0.0f);
        }
        y += lineHeight;
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
}

void TextDrawRenderer::Render()
{
    KSL::ScopedLock lock(s_queueLock);
    for (TextDraw* drawer : m_queue)
        if (auto* text = dynamic_cast<CDrawText*>(drawer))
            text->Draw();
    m_queue.clear();
}

TextDrawRenderer::~TextDrawRenderer()
{
    KSL::ScopedLock lock(s_queueLock);
    m_queue.clear();
    // With the pointer cleared, Queue() does nothing and the next drawer constructed makes a new
    // renderer.
    if (s_renderer == this)
        s_renderer = nullptr;
}

// Add(), Remove() and Holds() do not lock; their callers hold s_queueLock.
void TextDrawRenderer::Add(TextDraw* drawer)
{
    m_queue.push_back(drawer);
}

void TextDrawRenderer::Remove(TextDraw* drawer)
{
    std::erase(m_queue, drawer);
}

bool TextDrawRenderer::Holds(const TextDraw* drawer) const
{
    return std::find(m_queue.begin(), m_queue.end(), drawer) != m_queue.end();
}

} // namespace KR
