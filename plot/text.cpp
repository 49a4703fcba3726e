// Text of the window operations: faces are found by name through
// fontconfig (a name or its metric-compatible aliases; a missing face is
// replaced by the best sans-serif one, with a warning) and rasterised by
// FreeType, hinted and anti-aliased. The size follows the usual windowing
// convention: the height is that of the line box (ascent plus descent) and
// the width the average character width, both in pixels. Cost: one glyph
// load per character drawn.
#include "plot/text.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "console/console.hpp"

namespace plot::detail {

namespace {

constexpr int default_height = 12;
constexpr int largest_size = 1000;

struct font_state {
  bool initialized = false;
  FT_Library library = nullptr;
  std::vector<std::pair<std::string, int>> fonts;  // file and face index, as enumerated
  std::map<std::pair<std::string, int>, FT_Face> faces;
  FT_Face current = nullptr;
  std::string current_file;
  double em_x = 0, em_y = 0;  // size of the current font, pixels per em

  ~font_state() {
    for (auto& entry : faces) FT_Done_Face(entry.second);
    if (library) FT_Done_FreeType(library);
    if (initialized) FcFini();
  }
};

font_state& fonts() {
  static font_state state;
  return state;
}

bool same_name(const FcChar8* a, std::string_view b) {
  return FcStrCmpIgnoreCase(a, reinterpret_cast<const FcChar8*>(std::string(b).c_str())) == 0;
}

bool is_generic_family(std::string_view name) {
  for (const char* generic : {"sans-serif", "serif", "monospace", "sans", "mono"})
    if (same_name(reinterpret_cast<const FcChar8*>(generic), name)) return true;
  return false;
}

// One line on standard error, the first time it comes up in the run: a
// plot asks for its faces again for every picture.
void warn_once(const std::string& message) {
  static std::set<std::string> said;
  if (!said.insert(message).second) return;
  console::flush();
  std::cerr << console::program_name() << ": " << message << std::endl;
}

struct face_file {
  std::string file;
  int index = 0;
  std::vector<std::string> families;  // all names of the face, the usual one first
};

// fontconfig's best match for a family name (none: the default face). When
// accepted is given, it receives the families that the configuration binds
// strongly to the name: the name itself and its metric-compatible aliases,
// not the weak fallbacks such as the default sans face.
bool best_match(const std::string& name, face_file& face, std::vector<std::string>* accepted) {
  FcPattern* pattern = FcPatternCreate();
  if (!name.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  FcPatternIter it;
  if (accepted && FcPatternFindIter(pattern, &it, FC_FAMILY)) {
    for (int i = 0, n = FcPatternIterValueCount(pattern, &it); i < n; ++i) {
      FcValue value;
      FcValueBinding binding;
      if (FcPatternIterGetValue(pattern, &it, i, &value, &binding) != FcResultMatch) continue;
      if (value.type == FcTypeString && binding != FcValueBindingWeak)
        accepted->emplace_back(reinterpret_cast<const char*>(value.u.s));
    }
  }

  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  FcChar8* family = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
  if (ok) {
    face.file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &face.index) != FcResultMatch) face.index = 0;
    face.families.clear();
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
      face.families.emplace_back(reinterpret_cast<const char*>(family));
    if (face.families.empty()) face.families.push_back(face.file);
  }
  FcPatternDestroy(match);
  return ok;
}

// The installed face that serves the name: the best match when its family
// is the name or one of its strong aliases ("Arial" is served by
// Liberation Sans), or when the name is empty or generic. Otherwise the
// face asked for is missing, and the best sans-serif face stands in for it
// with a warning, so that text never silently disappears.
bool find_face(const std::string& name, face_file& face) {
  std::vector<std::string> accepted;
  if (!best_match(name, face, &accepted)) {
    warn_once("no font is installed; the pictures have no text");
    return false;
  }
  if (name.empty() || is_generic_family(name)) return true;
  for (const std::string& family : face.families)
    for (const std::string& candidate : accepted)
      if (same_name(reinterpret_cast<const FcChar8*>(family.c_str()), candidate)) return true;
  if (!best_match("sans-serif", face, nullptr)) {
    warn_once("font \"" + name + "\" is not installed, nor any sans-serif font; the pictures have no text");
    return false;
  }
  warn_once("font \"" + name + "\" is not installed; using \"" + face.families.front() + "\" instead");
  return true;
}

// Digits after an option letter; false when there are none or the value
// exceeds the largest size.
bool parse_size(std::string_view s, std::size_t& pos, int& value) {
  std::size_t start = pos;
  long long v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
    v = v * 10 + (s[pos] - '0');
    if (v > largest_size) return false;
    ++pos;
  }
  if (pos == start) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

bool parse_font_options(std::string_view s, font_request& request) {
  request = {};
  std::size_t pos = 0;
  while (pos < s.size()) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[pos])));
    ++pos;
    if (c == 't') {
      if (pos >= s.size() || s[pos] != '\'') return false;
      std::size_t close = s.find('\'', pos + 1);
      if (close == std::string_view::npos) return false;
      request.face = std::string(s.substr(pos + 1, close - pos - 1));
      pos = close + 1;
    } else if (c == 'h') {
      if (!parse_size(s, pos, request.height)) return false;
    } else if (c == 'w') {
      if (!parse_size(s, pos, request.width)) return false;
    }
    // Other letters (options this system does not use) and separators are
    // passed over, with any digits that follow them.
  }
  return true;
}

int initialize_fonts() {
  font_state& st = fonts();
  if (st.initialized) return static_cast<int>(st.fonts.size());
  if (!FcInit()) return 0;
  st.initialized = true;
  if (FT_Init_FreeType(&st.library) != 0) st.library = nullptr;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* set = FcFontList(nullptr, all, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      st.fonts.emplace_back(reinterpret_cast<const char*>(file), index);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  return static_cast<int>(st.fonts.size());
}

int select_font(std::string_view options) {
  font_state& st = fonts();
  // A failed selection leaves no font: text is not drawn until one is set.
  st.current = nullptr;
  st.current_file.clear();
  font_request request;
  if (!st.initialized || !st.library || !parse_font_options(options, request)) return -1;
  face_file found_face;
  if (!find_face(request.face, found_face)) return -1;
  const std::string& file = found_face.file;

  auto key = std::make_pair(file, found_face.index);
  FT_Face face = nullptr;
  if (auto found = st.faces.find(key); found != st.faces.end()) {
    face = found->second;
  } else {
    if (FT_New_Face(st.library, file.c_str(), found_face.index, &face) != 0) {
      warn_once("cannot read the font file " + file + "; the pictures have no text");
      return -1;
    }
    st.faces.emplace(key, face);
  }

  // Pixels per em from the line-box height and the average width.
  double em_y = 0, em_x = 0;
  if (FT_IS_SCALABLE(face)) {
    double units = face->units_per_EM;
    double cell = face->ascender - face->descender;
    if (cell <= 0) cell = units;
    double average = units / 2;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0)
      average = os2->xAvgCharWidth;
    if (request.height > 0) em_y = request.height * units / cell;
    if (request.width > 0) em_x = request.width * units / average;
    if (em_y == 0) em_y = em_x > 0 ? em_x : default_height * units / cell;
    if (em_x == 0) em_x = em_y;
  } else {
    em_y = request.height > 0 ? request.height : default_height;
    em_x = request.width > 0 ? request.width * 2 : em_y;
  }
  if (FT_Set_Char_Size(face, std::lround(em_x * 64), std::lround(em_y * 64), 72, 72) != 0) return -1;

  st.current = face;
  st.current_file = file;
  st.em_x = em_x;
  st.em_y = em_y;
  for (std::size_t i = 0; i < st.fonts.size(); ++i)
    if (st.fonts[i] == key) return static_cast<int>(i);
  st.fonts.push_back(key);
  return static_cast<int>(st.fonts.size() - 1);
}

std::string current_font_file() { return fonts().current_file; }

void render_text(canvas& picture, std::string_view text) {
  font_state& st = fonts();
  FT_Face face = st.current;
  if (!face) return;
  // Sizes are per face: make sure the face carries this font's size.
  FT_Set_Char_Size(face, std::lround(st.em_x * 64), std::lround(st.em_y * 64), 72, 72);
  pixel_position start = picture.current_position();
  long long baseline = start.y + ((face->size->metrics.ascender + 32) >> 6);
  long long pen = 0;  // 26.6 pixels from the start
  for (char ch : text) {
    unsigned code = static_cast<unsigned char>(ch);  // Latin-1
    if (code < 32 || code == 127) continue;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot glyph = face->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    long long left = start.x + ((pen + 32) >> 6) + glyph->bitmap_left;
    long long top = baseline - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const unsigned char* line = bitmap.buffer + static_cast<long long>(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col) {
        int coverage = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
          coverage = line[col] * 255 / (bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255);
        else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
          coverage = (line[col / 8] >> (7 - col % 8)) & 1 ? 255 : 0;
        long long x = left + col, y = top + row;
        if (coverage > 0 && x >= -(1LL << 30) && x <= (1LL << 30) && y >= -(1LL << 30) && y <= (1LL << 30))
          picture.blend(static_cast<int>(x), static_cast<int>(y), picture.color(), coverage);
      }
    }
    pen += glyph->advance.x;
  }
  picture.move_to(static_cast<int>(start.x + ((pen + 32) >> 6)), start.y);
}

}  // namespace plot::detail
