#pragma once
// Stands in until the interface layer's font faces are built: it keeps whether the font files
// were registered.
namespace KR {

class CWinFontFace {
public:
    static void LoadFontFiles();
    static bool AreFontFilesLoaded();
};

} // namespace KR
