#pragma once
// Text the engine itself shows (not the scripts): a text drawer holds one multi-line text, a
// position and a font, and is queued each time it should appear; the text-drawer renderer draws
// the queued drawers, white with a black shadow, when the interface lists are recorded.
#include "KR/ui/krUIL.h"

#include <string>
#include <vector>

namespace KR {

class TextDraw {
public:
    virtual void SetText(const char* text) = 0;
    virtual void SetPosition(float x, float y) = 0;
    virtual float GetX() = 0;
    virtual float GetY() = 0;
    // Drawn once at the next recording of the interface; twice when queued twice.
    virtual void Queue() = 0;
    virtual int32_t GetLineHeight() = 0;
    // Empty before the first text.
    virtual std::string GetText() = 0;
    virtual int32_t GetWidth() = 0;
    virtual ~TextDraw() = default;

    bool enabled = true;
};

class CDrawText final : public TextDraw {
public:
    // A drawer in "Lucida Console,12,bold" at (5, 1); the first one makes the renderer.
    static CDrawText* Create();
    ~CDrawText() override;

    void SetText(const char* text) override;
    void SetPosition(float x, float y) override;
    float GetX() override;
    float GetY() override;
    void Queue() override;
    // Whether the drawer waits in the queue for the next recording.
    bool IsQueued();
    int32_t GetLineHeight() override;
    std::string GetText() override;
    int32_t GetWidth() override;

    UIL::FontID GetFontID() const { return m_font; }
    // Draws the drawer's lines into the interface lists (the renderer's work).
    void Draw();

private:
    CDrawText();

    UIL::FontID m_font = 0;
    std::string m_text;
    float m_x = 5.0f, m_y = 1.0f;
};

// Draws the queued text drawers; one per program, registered with the interface.
class TextDrawRenderer final : public IUILRenderer {
public:
    void Render() override;
    ~TextDrawRenderer() override;
    void Add(TextDraw* drawer);
    void Remove(TextDraw* drawer);
    bool Holds(const TextDraw* drawer) const;

private:
    std::vector<TextDraw*> m_queue;
};

} // namespace KR
