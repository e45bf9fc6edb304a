// TrueType text for TextOut: faces found through fontconfig, glyphs drawn by
// FreeType with the LOGFONT's cell height, width scale, escapement, weight and
// italic; underline, strike-out and the opaque cell box as filled quads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "gdi/fonts.h"
#include "gdi/gdi_internal.h"
#include "win32/convert.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vmk::gdi::detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kItalicShear = 0.2;  // slant of a face drawn italic without an italic face
constexpr int kDefaultCell = 16;      // lfHeight 0
constexpr double kMaxEm = 16384;      // larger heights draw at this size
constexpr double kMaxWidthScale = 16; // and wider widths at this scale

struct FaceKey {
    std::string file;
    int index;
    // Orders by file, then by face index within a collection file, so each face of a .ttc gets its
    // own cache entry.
    bool operator<(const FaceKey& o) const { return file != o.file ? file < o.file : index < o.index; }
};

// A LOGFONT made concrete: the face, its pixel sizes and what is synthesised.
struct Resolved {
    FT_Face face = nullptr;
    bool synthBold = false;
    bool synthItalic = false;
    double em = 0;                    // pixels per em
    double sx = 1;                    // horizontal scale for lfWidth
    int ascent = 0;                   // cell above the baseline
    int descent = 0;                  // cell below it
    int aveWidth = 0;                 // tmAveCharWidth
    double ulCenter = 0, ulThick = 1; // below the baseline, pixels
    double soTop = 0, soThick = 1;    // above the baseline, pixels
    double boldStrength = 0;          // pixels added by a synthetic bold
};

// A face of the font folder, when one is in use instead of fontconfig.
struct FolderFace {
    std::string file;
    int index;
    std::string family; // lower case
    bool bold, italic;
};

// Shared state of the text code. faces, resolved and fallback are caches over the current font
// source, and they are emptied whenever UseFontFolder changes that source.
struct Fonts {
    FT_Library ft = nullptr;
    FcConfig* config = nullptr; // the system's set; null: not loaded yet
    bool useFolder = false;
    std::vector<FolderFace> folder;
    std::map<FaceKey, FT_Face> faces;
    std::map<std::string, Resolved> resolved; // by the LOGFONT's bytes
    std::map<char32_t, FT_Face> fallback;     // null: no face has it
};

Fonts& F() {
    // Created on first use and never deleted, so the FreeType library and every opened face stay
    // available until the process ends.
    static Fonts* f = new Fonts;
    return *f;
}

// The system's configuration, loaded once. fontconfig keeps a few bytes of
// its parsed configuration unreachable; that is not ours to report.
FcConfig* LoadSystemConfig() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    FcConfig* config = FcInitLoadConfigAndFonts();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return config;
}

bool Init() {
    Fonts& f = F();
    // The FreeType library is created once. On failure it is left null, so a later call tries
    // again.
    if (!f.ft && FT_Init_FreeType(&f.ft) != 0) {
        f.ft = nullptr;
        return false;
    }
    // The folder mode reads faces with FreeType alone and needs no fontconfig configuration.
    if (f.useFolder) return true;
    if (!f.config) f.config = LoadSystemConfig();
    return f.config != nullptr;
}

void DropCaches() {
    Fonts& f = F();
    // Faces are closed only here. Resolved entries and fallback entries hold pointers to them, so
    // all three caches are cleared together.
    for (auto& [key, face] : f.faces) FT_Done_Face(face);
    f.faces.clear();
    f.resolved.clear();
    f.fallback.clear();
}

FT_Face OpenFace(const std::string& file, int index) {
    Fonts& f = F();
    FaceKey key{file, index};
    auto it = f.faces.find(key);
    if (it != f.faces.end()) return it->second;
    FT_Face face = nullptr;
    // A face that fails to open, or has no outlines, is cached as null, so later lookups of the
    // same file and index return null without another attempt.
    if (FT_New_Face(f.ft, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
        if (face) FT_Done_Face(face);
        face = nullptr;
    }
    // Glyph lookups pass Unicode code points, so the Unicode charmap is selected.
    if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    f.faces[key] = face;
    return face;
}

FT_Face FaceOfPattern(FcPattern* p, int* weight, int* slant) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return nullptr;
    // A pattern without an index keeps index 0. A missing weight or slant reads as regular and
    // roman, so Resolve then synthesises bold or italic when they are asked for.
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    if (weight && FcPatternGetInteger(p, FC_WEIGHT, 0, weight) != FcResultMatch) *weight = FC_WEIGHT_REGULAR;
    if (slant && FcPatternGetInteger(p, FC_SLANT, 0, slant) != FcResultMatch) *slant = FC_SLANT_ROMAN;
    return OpenFace(reinterpret_cast<const char*>(file), index);
}

// A terminated face name of at most max units, as UTF-8.
std::string Utf8(const WCHAR* s, size_t max) {
    // Stops at the first zero or after max units, because a full lfFaceName need not be
    // terminated.
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return vmk::win32::ToUtf8(std::u16string_view(s, n));
}

// The Windows core faces by their metric-compatible stand-ins.
std::string Lower(std::string s) {
    // Lowers ASCII letters only; other bytes, including UTF-8 sequences, pass through unchanged.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The Windows core faces by their metric-compatible stand-ins; *pStandIn
// tells that the face was one of them.
std::string FamilyFor(const std::string& face, bool* pStandIn) {
    static const std::pair<const char*, const char*> kAliases[] = {
        {"arial", "Liberation Sans"},
        {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
    };
    const std::string lower = Lower(face);
    *pStandIn = true;
    for (const auto& [from, to] : kAliases)
        if (lower == from) return to;
    *pStandIn = face.empty();
    return face.empty() ? std::string("Liberation Sans") : face;
}

// The average width of the older OS/2 tables, which the Windows core faces
// carry: lower-case letters and space weighted by their frequency. A stand-in
// face of a newer table (Liberation Sans: 1187 units, Arial: 904) would
// otherwise scale an lfWidth differently from the face it stands for.
double WeightedAverageWidth(FT_Face face) {
    // The 27 weights (a to z, then space) sum to 1000, so the floored quotient below is the
    // weighted mean advance in font units.
    static const int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                     56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) {
        const FT_UInt gi = FT_Get_Char_Index(face, i < 26 ? 'a' + i : ' ');
        FT_Fixed advance = 0;
        // If any of the 27 characters has no glyph or no advance, the result is 0 and Resolve
        // falls back to xAvgCharWidth.
        if (gi == 0 || FT_Get_Advance(face, gi, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
        sum += static_cast<double>(advance) * kWeights[i];
    }
    return std::floor(sum / 1000);
}

FT_Face SystemMatch(const std::string& family, bool bold, bool italic, int* weight, int* slant) {
    Fonts& f = F();
    FT_Face face = nullptr;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // The requested weight and slant only steer the match. The matched face's own values come back
    // through weight and slant, so Resolve can tell when to synthesise.
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Configuration substitution, then default substitution, fill in aliases and defaults before
    // matching.
    FcConfigSubstitute(f.config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(f.config, pat, &res);
    // The query pattern is destroyed here, and the match after its face is opened. The face lives
    // in the face cache, not in the pattern.
    FcPatternDestroy(pat);
    if (match) {
        face = FaceOfPattern(match, weight, slant);
        FcPatternDestroy(match);
    }
    return face;
}

// The folder's face of that family (else its first), closest in weight and slant.
FT_Face FolderMatch(const std::string& family, bool bold, bool italic, int* weight, int* slant) {
    Fonts& f = F();
    const std::string want = Lower(family);
    const FolderFace* best = nullptr;
    int bestScore = -1;
    for (const auto& ff : f.folder) {
        // Family scores 4, bold 2 and italic 1, so any face of the wanted family beats every other
        // family. For example, wanting bold upright when only a regular upright exists scores 5
        // for it, against 3 for another family's bold upright. A tie keeps the earlier face of the
        // sorted folder.
        const int score = (ff.family == want) * 4 + (ff.bold == bold) * 2 + (ff.italic == italic);
        if (score > bestScore) best = &ff, bestScore = score;
    }
    // Only an empty folder leaves best null.
    if (!best) return nullptr;
    *weight = best->bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    *slant = best->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
    return OpenFace(best->file, best->index);
}

const Resolved* Resolve(const LOGFONTW& lf) {
    if (!Init()) return nullptr;
    Fonts& f = F();
    // The whole struct's bytes form the key, so LOGFONTs that differ anywhere, even in bytes after
    // the face name's terminator, are resolved and cached separately.
    const std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
    auto it = f.resolved.find(key);
    // A LOGFONT that failed to resolve is cached with a null face, and it keeps failing until the
    // caches are dropped.
    if (it != f.resolved.end()) return it->second.face ? &it->second : nullptr;

    Resolved r;
    // An lfWeight of 600 or more asks for bold; FW_BOLD is 700.
    const bool bold = lf.lfWeight >= 600;
    const bool italic = lf.lfItalic != 0;
    bool standIn = false;
    const std::string family = FamilyFor(Utf8(lf.lfFaceName, LF_FACESIZE), &standIn);
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (f.useFolder) {
        r.face = FolderMatch(family, bold, italic, &weight, &slant);
    } else {
        r.face = SystemMatch(family, bold, italic, &weight, &slant);
    }

    if (r.face) {
        FT_Face face = r.face;
        // A match lighter than demibold is emboldened, and an upright match is slanted when italic
        // was asked for.
        r.synthBold = bold && weight < FC_WEIGHT_DEMIBOLD;
        r.synthItalic = italic && slant == FC_SLANT_ROMAN;
        const double upem = face->units_per_EM ? face->units_per_EM : 2048;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        double winA = face->ascender, winD = -face->descender;
        // When present, the OS/2 table's Windows ascent and descent define the cell; otherwise the
        // face's ascender and descender do. A face with neither gets a cell of one em above the
        // baseline.
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            winA = os2->usWinAscent;
            winD = os2->usWinDescent;
        }
        if (winA + winD <= 0) winA = upem, winD = 0;
        // Positive: the cell height; negative: the character (em) height.
        if (lf.lfHeight > 0) {
            // The cell is scaled to lfHeight: with 2288 cell units per 2048 of em, lfHeight 390
            // gives an em of 390 * 2048 / 2288 = 349.1 pixels.
            r.em = lf.lfHeight * upem / (winA + winD);
        } else if (lf.lfHeight < 0) {
            r.em = -static_cast<double>(lf.lfHeight);
        } else {
            r.em = kDefaultCell * upem / (winA + winD);
        }
        r.em = std::min(r.em, kMaxEm);
        const double scale = r.em / upem;
        r.ascent = static_cast<int>(std::lround(winA * scale));
        // For a positive height the descent takes whatever the rounded ascent leaves, so ascent +
        // descent equals lfHeight exactly. Otherwise each is rounded on its own.
        r.descent = lf.lfHeight > 0 ? lf.lfHeight - r.ascent : static_cast<int>(std::lround(winD * scale));
        double avg = standIn ? WeightedAverageWidth(face) : 0;
        if (avg <= 0 && os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) avg = os2->xAvgCharWidth;
        const double natural = avg > 0 ? avg * scale : r.em / 2;
        if (lf.lfWidth > 0 && natural > 0) {
            // lfWidth is divided by the natural average: 195 / 154.1 = 1.265 at that em. The scale
            // stops at 16, and the reported average is lfWidth itself.
            r.sx = std::min(lf.lfWidth / natural, kMaxWidthScale);
            r.aveWidth = lf.lfWidth;
        } else {
            r.aveWidth = static_cast<int>(std::lround(natural));
        }
        // underline_position counts upwards from the baseline, so its negation is a distance below
        // it in text space, where v grows downwards.
        r.ulCenter = -face->underline_position * scale;
        r.ulThick = std::max(1.0, std::round(face->underline_thickness * scale));
        if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
            // The strike-out's top lies yStrikeoutPosition above the baseline. Without an OS/2
            // size it sits a third of the ascent up, as thick as the underline.
            r.soTop = os2->yStrikeoutPosition * scale;
            r.soThick = std::max(1.0, std::round(os2->yStrikeoutSize * scale));
        } else {
            r.soTop = r.ascent / 3.0;
            r.soThick = r.ulThick;
        }
        // Synthetic bold widens outlines and advances by em / 24 pixels, at least 1: about 3
        // pixels at an em of 72.
        if (r.synthBold) r.boldStrength = std::max(1.0, r.em / 24);
    }
    auto& slot = f.resolved[key] = r;
    return slot.face ? &slot : nullptr;
}

// A face that has c, for characters the chosen face lacks (CJK first).
FT_Face Fallback(char32_t c) {
    Fonts& f = F();
    auto it = f.fallback.find(c);
    // Misses are cached as null too, so each character is searched for at most once per font
    // source.
    if (it != f.fallback.end()) return it->second;
    FT_Face found = nullptr;
    if (f.useFolder) {
        // In folder mode the first face, in folder order, that maps the character wins.
        for (const auto& ff : f.folder) {
            FT_Face face = OpenFace(ff.file, ff.index);
            if (face && FT_Get_Char_Index(face, c) != 0) {
                found = face;
                break;
            }
        }
        f.fallback[c] = found;
        return found;
    }
    FcPattern* pat = FcPatternCreate();
    // The query names a CJK family and the Chinese language and requires the character, so sorting
    // prefers CJK faces. Each candidate is still checked for the character, first in its charset
    // and then in FreeType's cmap.
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("WenQuanYi Micro Hei"));
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, c);
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(f.config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcFontSet* set = FcFontSort(f.config, pat, FcFalse, nullptr, &res);
    if (set) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcCharSet* has = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !has ||
                !FcCharSetHasChar(has, c))
                continue;
            // Merges the query into the candidate, so the pattern carries the candidate's file and
            // index.
            FcPattern* full = FcFontRenderPrepare(f.config, pat, set->fonts[i]);
            if (!full) continue;
            FT_Face face = FaceOfPattern(full, nullptr, nullptr);
            FcPatternDestroy(full);
            if (face && FT_Get_Char_Index(face, c) != 0) found = face;
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    f.fallback[c] = found;
    return found;
}

struct Glyph {
    FT_Face face;
    FT_UInt index;
    int advance; // pixels along the baseline
};

bool SetSize(FT_Face face, double em) {
    // At 72 dpi a point is a pixel, so the size set is em pixels, in 26.6 fixed point.
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) == 0;
}

std::vector<Glyph> Layout(const Resolved& r, const WCHAR* text, int count) {
    std::vector<Glyph> glyphs;
    glyphs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is looked up as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        Glyph g{r.face, FT_Get_Char_Index(r.face, c), 0};
        // When no face has the character, the primary face's glyph 0 stays and is drawn with that
        // glyph's advance.
        if (g.index == 0) {
            if (FT_Face fb = Fallback(c)) g = Glyph{fb, FT_Get_Char_Index(fb, c), 0};
        }
        if (SetSize(g.face, r.em)) {
            // A transform left on the face from drawing would turn the advance, so it is cleared
            // before loading.
            FT_Set_Transform(g.face, nullptr, nullptr);
            if (FT_Load_Glyph(g.face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                // The unhinted 26.6 advance is scaled by the width factor, widened by the bold
                // strength, and rounded per glyph. Width sums these rounded values, so measuring
                // and drawing agree. If sizing or loading fails, the glyph keeps advance 0.
                const double adv = g.face->glyph->advance.x / 64.0 * r.sx + r.boldStrength;
                g.advance = static_cast<int>(std::lround(adv));
            }
        }
        glyphs.push_back(g);
    }
    return glyphs;
}

// Where the text's axes lie on the raster: text point (u along the baseline,
// v downwards) lands at (rx + u*c + v*s, ry - u*s + v*c).
struct Frame {
    // c and s are the cosine and sine of the escapement. Because y grows downwards, a positive
    // angle turns the baseline counter-clockwise on screen.
    double rx, ry, c, s;
    void Map(double u, double v, double* x, double* y) const {
        *x = rx + u * c + v * s;
        *y = ry - u * s + v * c;
    }
};

// Fills the text-space box [u0, u1] x [v0, v1] (pixel centres inside).
void FillBox(Dc& dc, Raster& ras, const Frame& fr, double u0, double u1, double v0, double v1,
             COLORREF color) {
    // Empty or inverted boxes draw nothing.
    if (u1 <= u0 || v1 <= v0) return;
    double xs[4], ys[4];
    fr.Map(u0, v0, &xs[0], &ys[0]);
    fr.Map(u1, v0, &xs[1], &ys[1]);
    fr.Map(u1, v1, &xs[2], &ys[2]);
    fr.Map(u0, v1, &xs[3], &ys[3]);
    const double h = ras.Height();
    // Rows span the quad's y range, clamped to the raster. The extra row at the end is dropped by
    // the per-row test when no pixel centre lies inside it.
    const int yTop = static_cast<int>(std::clamp(std::floor(*std::min_element(ys, ys + 4)), 0.0, h));
    const int yEnd = static_cast<int>(std::clamp(std::ceil(*std::max_element(ys, ys + 4)) + 1, 0.0, h));
    int bx0 = ras.Width(), bx1 = 0, by0 = ras.Height(), by1 = 0;
    for (int y = yTop; y < yEnd; ++y) {
        // u = dx*c - dy*s and v = dx*s + dy*c are linear in x along the row.
        const double dy = y + 0.5 - fr.ry;
        double lo = -1e18, hi = 1e18;
        // Narrows [lo, hi] to the dx where a <= base + k*dx <= b. A zero k makes the bound
        // independent of dx, so the whole row passes or fails.
        auto clamp = [&](double k, double base, double a, double b) { // a <= base + k*dx <= b
            if (std::fabs(k) < 1e-12) {
                if (base < a || base > b) lo = 1e18;
                return;
            }
            double t0 = (a - base) / k, t1 = (b - base) / k;
            if (t0 > t1) std::swap(t0, t1);
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
        };
        clamp(fr.c, -dy * fr.s, u0, u1);
        clamp(fr.s, dy * fr.c, v0, v1);
        if (lo > hi) continue;
        // Pixel x has its centre at dx = x + 0.5 - rx.
        const double w = ras.Width();
        // Pixel x is inside when its centre's dx lies in [lo, hi]. For an unrotated box from u =
        // -50 to 51 at rx = 200, x runs from 150 to 250, and x1 is 251.
        const int x0 = static_cast<int>(std::clamp(std::ceil(lo + fr.rx - 0.5), 0.0, w));
        const int x1 = static_cast<int>(std::clamp(std::floor(hi + fr.rx - 0.5) + 1, 0.0, w));
        if (x0 >= x1) continue;
        ras.FillSpan(y, x0, x1, color);
        bx0 = std::min(bx0, x0), bx1 = std::max(bx1, x1), by0 = std::min(by0, y), by1 = std::max(by1, y + 1);
    }
    // The bounds cover only the spans actually filled, in raster pixels.
    AddBounds(dc, bx0, by0, bx1, by1);
}

int Width(const std::vector<Glyph>& glyphs) {
    int w = 0;
    for (const auto& g : glyphs) w += g.advance;
    return w;
}

// Without a font object selected, text uses a 16-pixel cell at FW_BOLD with an empty face name,
// which FamilyFor maps to the default family.
const Resolved* DcFont(Dc& dc) {
    Object* o = FindObject(dc.font);
    LOGFONTW lf{};
    if (o && o->kind == Kind::Font) {
        lf = o->font;
    } else {
        lf.lfHeight = kDefaultCell;
        lf.lfWeight = FW_BOLD;
    }
    return Resolve(lf);
}

} // namespace

BOOL DrawTextOut(HDC hdc, Dc& dc, int x, int y, const WCHAR* text, int count) {
    Raster* ras = DcRaster(dc);
    // A DC without a raster and an empty string both succeed without drawing. Only a font that
    // fails to resolve returns FALSE.
    if (!ras || count == 0) return TRUE; // nothing to draw on, or nothing drawn
    const Resolved* r = DcFont(dc);
    if (!r) return FALSE;
    Object* fo = FindObject(dc.font);
    const LOGFONTW* lf = fo && fo->kind == Kind::Font ? &fo->font : nullptr;
    const std::vector<Glyph> glyphs = Layout(*r, text, count);
    const int width = Width(glyphs);

    // lfEscapement is in tenths of a degree: 550 is 55 degrees.
    const double angle = (lf ? lf->lfEscapement : 0) / 10.0 * kPi / 180.0;
    Frame fr{static_cast<double>(x), static_cast<double>(y), std::cos(angle), std::sin(angle)};
    // The cosine and sine of right angles come out near 1e-16 rather than zero. Snapping them
    // keeps axis-aligned text and boxes exactly on pixel rows and columns.
    if (std::fabs(fr.c) < 1e-12) fr.c = 0;
    if (std::fabs(fr.s) < 1e-12) fr.s = 0;
    const UINT halign = dc.align & (TA_CENTER | TA_RIGHT);
    // TA_CENTER contains the TA_RIGHT bit, so both are masked and compared whole. Centring starts
    // the pen at -(width / 2) with integer division: a 101-pixel string runs from -50 to 51.
    const double u0 = halign == TA_CENTER ? -(width / 2) : halign == TA_RIGHT ? -width : 0;
    const UINT valign = dc.align & TA_BASELINE;
    // vBase is the baseline's v: the ascent below a top reference point, the descent above a
    // bottom one, and zero for TA_BASELINE.
    const double vBase = valign == TA_BASELINE ? 0 : valign == TA_BOTTOM ? -r->descent : r->ascent;

    // An invalid text colour draws black.
    const COLORREF text_color = GetTextColor(hdc) == CLR_INVALID ? 0 : GetTextColor(hdc);
    if (GetBkMode(hdc) == OPAQUE) {
        const COLORREF bk = GetBkColor(hdc);
        // The opaque cell box is filled before the glyphs, so the glyphs land on top of it.
        if (bk != CLR_INVALID)
            FillBox(dc, *ras, fr, u0, u0 + width, vBase - r->ascent, vBase + r->descent, bk);
    }

    // Glyph space is y-up: rotate counter-clockwise, after the width scale and any slant.
    const double shear = r->synthItalic ? kItalicShear : 0;
    // FreeType matrices are 16.16. This one is the rotation [c -s; s c] times [sx shear; 0 1], so
    // the width scale and shear act in glyph space before the turn.
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(fr.c * r->sx * 65536));
    m.xy = static_cast<FT_Fixed>(std::lround((fr.c * shear - fr.s) * 65536));
    m.yx = static_cast<FT_Fixed>(std::lround(fr.s * r->sx * 65536));
    m.yy = static_cast<FT_Fixed>(std::lround((fr.s * shear + fr.c) * 65536));
    int bx0 = ras->Width(), bx1 = 0, by0 = ras->Height(), by1 = 0;
    double pen = u0;
    for (const auto& g : glyphs) {
        double ox, oy;
        // Each glyph's origin is its pen position on the baseline, mapped to the raster. The pen
        // moves by Layout's rounded advances, so glyphs sit where MeasureText counted them.
        fr.Map(pen, vBase, &ox, &oy);
        pen += g.advance;
        // A glyph whose reach (its box, turned any way) misses the raster is not drawn.
        const double reach = 2 * r->em * std::max(1.0, r->sx) + r->boldStrength;
        if (ox < -reach || oy < -reach || ox > ras->Width() + reach || oy > ras->Height() + reach) continue;
        const double fx = std::floor(ox), fy = std::floor(oy);
        // The fraction of the origin goes to FreeType as a 26.6 offset, with y negated because
        // glyph space is y-up. The bitmap is then placed from the floored origin.
        FT_Vector delta{static_cast<FT_Pos>(std::lround((ox - fx) * 64)),
                        static_cast<FT_Pos>(-std::lround((oy - fy) * 64))};
        if (!SetSize(g.face, r->em)) continue;
        FT_Set_Transform(g.face, &m, &delta);
        if (FT_Load_Glyph(g.face, g.index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot slot = g.face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        // Emboldening follows the transform, so the strength is in raster pixels in every
        // direction.
        if (r->synthBold)
            FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(std::lround(r->boldStrength * 64)));
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = slot->bitmap;
        const int left = static_cast<int>(fx) + slot->bitmap_left;
        const int top = static_cast<int>(fy) - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int py = top + static_cast<int>(row);
            if (py < 0 || py >= ras->Height()) continue;
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                if (!src[col]) continue;
                const int px = left + static_cast<int>(col);
                if (px < 0 || px >= ras->Width()) continue;
                // Each coverage byte blends the text colour into the pixel, so anti-aliased edges
                // come out partly coloured.
                ras->Blend(px, py, text_color, src[col]);
                bx0 = std::min(bx0, px), bx1 = std::max(bx1, px + 1), by0 = std::min(by0, py),
                by1 = std::max(by1, py + 1);
            }
        }
    }
    AddBounds(dc, bx0, by0, bx1, by1);
    FT_Set_Transform(r->face, nullptr, nullptr);

    // Underline and strike-out span the whole measured width in the text colour. They are drawn
    // over the glyphs and turn with the escapement, like the cell box.
    if (lf && lf->lfUnderline)
        FillBox(dc, *ras, fr, u0, u0 + width, vBase + r->ulCenter - r->ulThick / 2,
                vBase + r->ulCenter + r->ulThick / 2, text_color);
    if (lf && lf->lfStrikeOut)
        FillBox(dc, *ras, fr, u0, u0 + width, vBase - r->soTop, vBase - r->soTop + r->soThick, text_color);
    return TRUE;
}

BOOL MeasureText(Dc& dc, const WCHAR* text, int count, SIZE* size) {
    const Resolved* r = DcFont(dc);
    if (!r) return FALSE;
    // cy is the cell height. An empty string measures 0 wide without any layout.
    size->cx = count ? Width(Layout(*r, text, count)) : 0;
    size->cy = r->ascent + r->descent;
    return TRUE;
}

BOOL FontMetrics(Dc& dc, TEXTMETRICW* tm) {
    const Resolved* r = DcFont(dc);
    if (!r) return FALSE;
    Object* fo = FindObject(dc.font);
    const LOGFONTW* lf = fo && fo->kind == Kind::Font ? &fo->font : nullptr;
    *tm = TEXTMETRICW{};
    tm->tmHeight = r->ascent + r->descent;
    tm->tmAscent = r->ascent;
    tm->tmDescent = r->descent;
    // Internal leading is the cell minus the em: lfHeight -100 gives an em of 100 and a cell of
    // about 112, so about 12.
    tm->tmInternalLeading = tm->tmHeight - static_cast<LONG>(std::lround(r->em));
    tm->tmAveCharWidth = r->aveWidth;
    // The widest advance in the face, scaled to pixels and by the width factor.
    tm->tmMaxCharWidth =
        static_cast<LONG>(std::lround(r->face->max_advance_width * r->em / r->face->units_per_EM * r->sx));
    // An lfWeight of 0 reads as FW_NORMAL.
    tm->tmWeight = lf && lf->lfWeight ? lf->lfWeight : FW_NORMAL;
    tm->tmItalic = lf ? lf->lfItalic : 0;
    tm->tmUnderlined = lf ? lf->lfUnderline : 0;
    tm->tmStruckOut = lf ? lf->lfStrikeOut : 0;
    tm->tmCharSet = lf ? lf->lfCharSet : DEFAULT_CHARSET;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    return TRUE;
}

} // namespace vmk::gdi::detail

namespace vmk::gdi {

bool UseFontFolder(const std::filesystem::path& dir) {
    using namespace detail;
    // Changes to the font source are made under the shared GDI lock.
    std::lock_guard<std::recursive_mutex> lock(S().mu);
    Fonts& f = F();
    if (!f.ft && FT_Init_FreeType(&f.ft) != 0) {
        f.ft = nullptr;
        return false;
    }
    // An empty path returns to the system's fonts. The configuration is loaded before anything is
    // dropped, so if loading fails the current source stays in use.
    if (dir.empty()) {
        if (!f.config) f.config = LoadSystemConfig();
        if (!f.config) return false;
        DropCaches();
        f.useFolder = false;
        f.folder.clear();
        return true;
    }
    // The folder's faces read by FreeType alone: no font cache, nothing of the system's.
    std::vector<FolderFace> faces;
    std::error_code ec;
    // A folder that cannot be listed yields no entries, so the call fails below and the current
    // source stays.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string ext = Lower(entry.path().extension().string());
        // Extensions match without regard to case.
        if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
        const std::string file = entry.path().string();
        // count starts at 1 and takes num_faces from the first face read, so every face of a
        // collection is listed. A face that fails to open ends that file.
        for (int index = 0, count = 1; index < count; ++index) {
            FT_Face face = nullptr;
            if (FT_New_Face(f.ft, file.c_str(), index, &face) != 0) break;
            count = static_cast<int>(face->num_faces);
            // Each face is closed once its names and styles are read. OpenFace reopens it by file
            // and index when it is first used.
            if (FT_IS_SCALABLE(face) && face->family_name)
                faces.push_back({file, index, Lower(face->family_name),
                                 (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                                 (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0});
            FT_Done_Face(face);
        }
    }
    // A folder without a usable face fails and leaves the current source in place.
    if (faces.empty()) return false;
    // One order whatever the folder listing gives: by file name, then index.
    std::sort(faces.begin(), faces.end(), [](const FolderFace& a, const FolderFace& b) {
        return a.file != b.file ? a.file < b.file : a.index < b.index;
    });
    // The caches hold faces and matches from the old source, so they are dropped before the new
    // list takes over.
    DropCaches();
    f.folder = std::move(faces);
    f.useFolder = true;
    return true;
}

} // namespace vmk::gdi
