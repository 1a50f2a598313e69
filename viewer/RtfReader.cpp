/*
 * Reads RTF into a QTextDocument in a single pass over the bytes. read() sends braces to
 * openGroup/closeGroup, backslashes to control/controlWord and all else to textByte. Groups save
 * and restore a State holding character formatting, paragraph formatting and the current
 * destination. Text bytes gather in one code page and are flushed as a formatted run before any
 * word that may change the formatting. Paragraphs go straight in through the cursor, while table
 * paragraphs gather in a Table that writeTable inserts whole. \pict groups collect hex or \bin
 * bytes and are decoded into an image resource when their group closes. Limits on depth,
 * parameters, table size, block length and picture bytes keep large or damaged input bounded.
 */
#include "viewer/RtfReader.h"

#include "viewer/CodePage.h"
#include "viewer/Dib.h"
#include "viewer/PictureDecoders.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon::viewer {

namespace {

// A name longer than this is looked up as an empty string and so is Unknown, though its letters
// and parameter are still consumed.
constexpr qsizetype kMaxWordLength = 32; // longer words are unknown words
// Parameters are capped while their digits accumulate, so that parameter*10 never overflows and
// the result fits an int: "\fs99999999999" reads as 1'000'000'000.
constexpr qint64 kMaxParameter = 1'000'000'000;
// Twenty-two inches in twips: indents, spacing and \cellx positions are clamped to ±31680.
constexpr int kMaxTwips = 22 * 1440;
// 1440 / 96 = 15, so 1440 twips (an inch) become 96 pixels.
constexpr double kTwipsPerPixel = 15.0; // 1440 twips and 96 pixels an inch
constexpr int kMaxUnicodeSkip = 1000;
// 24 half-points is 12 pt. This is what \fs restores when given no positive parameter, and what
// \plain restores.
constexpr int kDefaultHalfPoints = 24;
// The largest font size accepted, 1638 pt; a larger \fs is clamped to it.
constexpr int kMaxHalfPoints = 3276;

// Control words the reader acts on. Several RTF names map to one Word, such as every underline
// style to Underline and \page and \sect to Par.
enum class Word {
  Unknown,
  Ansi,
  Mac,
  Pc,
  Pca,
  AnsiCpg,
  Deff,
  FontTable,
  ColorTable,
  Skip,
  Font,
  FontCharset,
  FontCodePage,
  Red,
  Green,
  Blue,
  FontSize,
  Bold,
  Italic,
  Underline,
  UnderlineNone,
  Strike,
  Foreground,
  Background,
  Plain,
  Par,
  Line,
  Tab,
  Pard,
  AlignLeft,
  AlignCenter,
  AlignRight,
  AlignJustify,
  LeftIndent,
  RightIndent,
  FirstIndent,
  SpaceBefore,
  SpaceAfter,
  Unicode,
  UnicodeSkip,
  Bin,
  RowDefaults,
  CellRight,
  InTable,
  TableLevel,
  Cell,
  Row,
  NestedCell,
  NestedRow,
  EmDash,
  EnDash,
  Bullet,
  LeftQuote,
  RightQuote,
  LeftDoubleQuote,
  RightDoubleQuote,
  EmSpace,
  EnSpace,
  QuarterEmSpace,
  Hidden,
  Picture,
  ShapePicture,
  NonShapePicture,
  PngBlip,
  JpegBlip,
  EmfBlip,
  WindowsMetafile,
  DeviceIndependentBitmap,
  OtherPicture,
  PictureWidth,
  PictureHeight,
  PictureWidthGoal,
  PictureHeightGoal,
  PictureScaleX,
  PictureScaleY,
};

// The table is built once, on the first call, as a function-local static. Its keys are views of
// string literals, so they outlive the map. A name not found, including the empty name given to
// overlong words, is Unknown.
Word wordOf(std::string_view name) {
  static const std::unordered_map<std::string_view, Word> words = [] {
    std::unordered_map<std::string_view, Word> w = {
        {"ansi", Word::Ansi},
        {"mac", Word::Mac},
        {"pc", Word::Pc},
        {"pca", Word::Pca},
        {"ansicpg", Word::AnsiCpg},
        {"deff", Word::Deff},
        {"fonttbl", Word::FontTable},
        {"colortbl", Word::ColorTable},
        {"f", Word::Font},
        {"fcharset", Word::FontCharset},
        {"cpg", Word::FontCodePage},
        {"red", Word::Red},
        {"green", Word::Green},
        {"blue", Word::Blue},
        {"fs", Word::FontSize},
        {"b", Word::Bold},
        {"i", Word::Italic},
        {"ul", Word::Underline},
        {"uld", Word::Underline},
        {"uldash", Word::Underline},
        {"uldashd", Word::Underline},
        {"uldashdd", Word::Underline},
        {"uldb", Word::Underline},
        {"ulth", Word::Underline},
        {"ulw", Word::Underline},
        {"ulwave", Word::Underline},
        {"ulnone", Word::UnderlineNone},
        {"strike", Word::Strike},
        {"striked", Word::Strike},
        {"cf", Word::Foreground},
        {"cb", Word::Background},
        {"highlight", Word::Background},
        {"plain", Word::Plain},
        {"par", Word::Par},
        {"page", Word::Par},
        {"sect", Word::Par},
        {"line", Word::Line},
        {"tab", Word::Tab},
        {"pard", Word::Pard},
        {"ql", Word::AlignLeft},
        {"qc", Word::AlignCenter},
        {"qr", Word::AlignRight},
        {"qj", Word::AlignJustify},
        {"li", Word::LeftIndent},
        {"lin", Word::LeftIndent},
        {"ri", Word::RightIndent},
        {"rin", Word::RightIndent},
        {"fi", Word::FirstIndent},
        {"sb", Word::SpaceBefore},
        {"sa", Word::SpaceAfter},
        {"u", Word::Unicode},
        {"uc", Word::UnicodeSkip},
        {"bin", Word::Bin},
        {"trowd", Word::RowDefaults},
        {"cellx", Word::CellRight},
        {"intbl", Word::InTable},
        {"itap", Word::TableLevel},
        {"cell", Word::Cell},
        {"row", Word::Row},
        {"nestcell", Word::NestedCell},
        {"nestrow", Word::NestedRow},
        {"emdash", Word::EmDash},
        {"endash", Word::EnDash},
        {"bullet", Word::Bullet},
        {"lquote", Word::LeftQuote},
        {"rquote", Word::RightQuote},
        {"ldblquote", Word::LeftDoubleQuote},
        {"rdblquote", Word::RightDoubleQuote},
        {"emspace", Word::EmSpace},
        {"enspace", Word::EnSpace},
        {"qmspace", Word::QuarterEmSpace},
        {"v", Word::Hidden},
        {"pict", Word::Picture},
        {"shppict", Word::ShapePicture},
        {"nonshppict", Word::NonShapePicture},
        {"pngblip", Word::PngBlip},
        {"jpegblip", Word::JpegBlip},
        {"emfblip", Word::EmfBlip},
        {"wmetafile", Word::WindowsMetafile},
        {"dibitmap", Word::DeviceIndependentBitmap},
        {"wbitmap", Word::OtherPicture},
        {"macpict", Word::OtherPicture},
        {"pmmetafile", Word::OtherPicture},
        {"picw", Word::PictureWidth},
        {"pich", Word::PictureHeight},
        {"picwgoal", Word::PictureWidthGoal},
        {"pichgoal", Word::PictureHeightGoal},
        {"picscalex", Word::PictureScaleX},
        {"picscaley", Word::PictureScaleY},
    };
    // Destinations whose text is not part of the shown document.
    static constexpr std::string_view skipped =
        "info stylesheet header headerl headerr headerf footer footerl footerr "
        "footerf footnote annotation atnid atnauthor atndate atnref atntime atrfstart "
        "atrfend fldinst objdata objclass objname listtable listoverridetable "
        "revtbl rsidtbl xmlnstbl generator themedata colorschememapping datastore "
        "latentstyles filetbl pgdsctbl template userprops docvar bkmkstart bkmkend xe tc "
        "txe rxe private comment title subject author operator keywords doccomm "
        "nonesttables fchars lchars pnseclvl ftnsep ftnsepc ftncn aftnsep "
        "aftnsepc aftncn listpicture blipuid mmathPr panose falt fontemb fontfile sp sn "
        "sv shpinst do background wgrffmtfilter pntxta pntxtb nesttableprops";
    // Splits the space-separated list. find returns npos for the last name, which is clamped to
    // the size. Setting at to size + 1 then ends the loop. emplace keeps an existing key, so a
    // name already mapped above keeps its own Word.
    for (std::size_t at = 0; at < skipped.size();) {
      const std::size_t space = std::min(skipped.find(' ', at), skipped.size());
      w.emplace(skipped.substr(at, space - at), Word::Skip);
      at = space + 1;
    }
    return w;
  }();
  const auto found = words.find(name);
  return found == words.end() ? Word::Unknown : found->second;
}

// Words that only add text or skip bytes; every other word may change the
// formatting, so the text gathered so far is written out before it.
bool keepsFormat(Word word) {
  // Unknown is included, so that ignored words do not break a run of text into separately inserted
  // pieces.
  switch (word) {
  case Word::Unknown:
  case Word::Unicode:
  case Word::UnicodeSkip:
  case Word::Bin:
  case Word::Line:
  case Word::Tab:
  case Word::EmDash:
  case Word::EnDash:
  case Word::Bullet:
  case Word::LeftQuote:
  case Word::RightQuote:
  case Word::LeftDoubleQuote:
  case Word::RightDoubleQuote:
  case Word::EmSpace:
  case Word::EnSpace:
  case Word::QuarterEmSpace:
    return true;
  default:
    return false;
  }
}

// Where the current group's text bytes go. Skip drops them and also makes word() ignore every
// control word.
enum class Destination : quint8 { Text, FontTable, ColorTable, Picture, Skip };

// What a group saves on '{' and restores on '}'.
struct State {
  Destination destination = Destination::Text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool inTable = false;
  bool hidden = false;
  int font = -1; // -1: the document's default font
  int halfPoints = kDefaultHalfPoints;
  int foreground = -1; // colour table index; -1: automatic
  int background = -1;
  int unicodeSkip = 1;
  // Alignment and the indents below are in force at a paragraph's end, when endParagraph turns
  // them into its block format.
  Qt::Alignment alignment = Qt::AlignLeft;
  int leftIndent = 0; // twips
  int rightIndent = 0;
  int firstIndent = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;

  void resetCharacter() {
    bold = italic = underline = strike = hidden = false;
    font = -1;
    halfPoints = kDefaultHalfPoints;
    foreground = background = -1;
  }
  // Used by \pard. It also clears inTable, so text after \pard leaves table mode until \intbl or
  // \itapN follows.
  void resetParagraph() {
    inTable = false;
    alignment = Qt::AlignLeft;
    leftIndent = rightIndent = firstIndent = spaceBefore = spaceAfter = 0;
  }
};

// An entry of the font table, keyed by its \fN number. The name's bytes are kept raw and decoded
// in fontFamily with the entry's own code page (from \cpg or \fcharset).
struct FontEntry {
  QByteArray nameBytes;
  bool named = false; // the name's ';' was read
  int charset = -1;
  int codePage = 0;
  QString family; // decoded on first use
  bool decoded = false;
};

// Set by the blip words inside \pict. Unknown and Png/Jpeg are all decoded by content, so a
// mislabelled blip still shows.
enum class PictureKind : quint8 { Unknown, Png, Jpeg, Emf, Wmf, Dib, Other };

// A \pict group being read.
struct PendingPicture {
  PictureKind kind = PictureKind::Unknown;
  // The N of \wmetafileN, chosen in pixelsPerUnit.
  int mapMode = 0; // of a metafile
  QByteArray data;
  // -1 when no digit is waiting; an odd trailing digit is dropped.
  int highNibble = -1; // a hex digit waiting for its partner
  // Set once the data passes kLargestPictureValue; the data is then cleared and the picture shows
  // as the placeholder.
  bool tooLong = false;
  int width = 0; // \picw, \pich: a metafile's in its mapping mode's units
  int height = 0;
  int widthGoal = 0; // twips
  int heightGoal = 0;
  int scaleX = 100; // percent
  int scaleY = 100;
};

// Each side of a shown picture is clamped to 1..8192 pixels.
constexpr int kMaxPictureSide = 8192; // pixels, as shown
// \picscalex/\picscaley above 10000 percent (100 times) are capped.
constexpr int kMaxPictureScale = 10000;
// The little-endian key that begins a placeable metafile header; data already starting with it is
// decoded as is.
constexpr quint32 kPlaceableKey = 0x9AC6CDD7;

// The size of a metafile's logical unit in pixels at 96 an inch.
double pixelsPerUnit(int mapMode) {
  // Converts a metafile's logical unit to pixels at 96 dpi. MM_LOMETRIC is 0.1 mm, giving 96/254 ≈
  // 0.378 px. MM_TWIPS gives 1/15 px. MM_HIMETRIC is 0.01 mm, giving 96/2540 ≈ 0.0378 px.
  switch (mapMode) {
  case 1: // MM_TEXT
    return 1;
  case 2: // MM_LOMETRIC
    return 96 / 254.0;
  case 4: // MM_LOENGLISH
    return 0.96;
  case 5: // MM_HIENGLISH
    return 0.096;
  case 6: // MM_TWIPS
    return 1 / kTwipsPerPixel;
  default: // MM_HIMETRIC, and \picw of MM_ISOTROPIC and MM_ANISOTROPIC
    return 96 / 2540.0;
  }
}

// The 22 bytes a metafile file begins with, which RTF leaves out: a box of
// `size` pixels at 96 an inch. The metafile's own window, when it sets one,
// is stretched over that box.
QByteArray placeableHeader(QSize size) {
  // The layout is the key as two halves (low half first), a handle of 0, a box from (0, 0) to the
  // size, 96 units an inch so that box units are pixels, and two reserved words. Sizes fit 16 bits
  // because shownSize clamps sides to 8192.
  const std::array<quint16, 10> words = {
      quint16(kPlaceableKey & 0xFFFF), quint16(kPlaceableKey >> 16), 0,  0, 0,
      quint16(size.width()),           quint16(size.height()),       96, 0, 0};
  QByteArray header;
  quint16 checksum = 0;
  for (const quint16 word : words) {
    // Each word is written little-endian, while the checksum XORs all ten words and follows them,
    // making 22 bytes.
    header.append(char(word & 0xFF)).append(char(word >> 8));
    checksum ^= word;
  }
  header.append(char(checksum & 0xFF)).append(char(checksum >> 8));
  return header;
}

int clampTwips(int value) {
  return std::clamp(value, -kMaxTwips, kMaxTwips);
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// -1 marks a non-hex character, which callers skip or stop on.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A table is gathered whole and written at once: growing a QTextTable
// row by row costs time in proportion to its size on every row.
struct Paragraph {
  // The block format the paragraph is written with; charFormat is used for the block inserted for
  // it.
  QTextBlockFormat format;
  QTextCharFormat charFormat;
  // Text and its format, in order. A picture is one ObjectReplacementCharacter paired with its
  // image format, which writeTable tells apart with isImageFormat.
  std::vector<std::pair<QString, QTextCharFormat>> runs;
};
using Cell = std::vector<Paragraph>;
using Row = std::vector<Cell>;
struct Table {
  std::vector<Row> rows;
  // Taken from the \cellx words in force when the table starts; writeTable turns them into fixed
  // column widths.
  std::vector<int> cellRights; // of its first row
  // Starts as the first row's \cellx count (at least 1) and grows when a later row has more cells.
  int columns = 1;
  // Set by \cell and \row. The next content then opens a new cell or a new row, not when the word
  // itself is read, so a trailing \row adds no empty row.
  bool cellEnded = false;
  bool rowEnded = false;
};

// Single use: read() moves the document out.
class Reader {
public:
  explicit Reader(const QByteArray &bytes)
      : at_(bytes.constData()), end_(bytes.constData() + bytes.size()),
        document_(std::make_unique<QTextDocument>()), cursor_(document_.get()) {
    // Nothing is recorded for undo, so the many insertions keep no undo history.
    document_->setUndoRedoEnabled(false);
    // One edit for the whole read, so the document is not laid out after
    // every insertion.
    cursor_.beginEditBlock();
  }

  // Stops at the input's end or when the outermost group closes. finish() runs in both cases, so
  // pending text, an open picture and a gathered table are still written. Raw CR and LF are not
  // text in RTF and are ignored.
  std::unique_ptr<QTextDocument> read() {
    while (at_ < end_ && !done_) {
      const char c = *at_++;
      switch (c) {
      case '{':
        openGroup();
        break;
      case '}':
        closeGroup();
        break;
      case '\\':
        control();
        break;
      case '\r':
      case '\n':
        break;
      default:
        textByte(uchar(c));
        break;
      }
    }
    finish();
    return std::move(document_);
  }

private:
  // ---------------------------------------------------------------- groups

  void openGroup() {
    pendingSkip_ = 0;
    starred_ = false;
    // Past kMaxRtfDepth a group is only counted: its state is not saved, so what it changes stays
    // in force after its '}'.
    if (stack_.size() >= std::size_t(kMaxRtfDepth)) {
      ++flattened_;
      return;
    }
    stack_.push_back(state_);
  }

  void closeGroup() {
    pendingSkip_ = 0;
    starred_ = false;
    if (flattened_ > 0) {
      --flattened_;
      return;
    }
    // With only the document group's saved state left (or none, for a stray '}'), this brace ends
    // the document.
    if (stack_.size() <= 1) {
      // The document's own group ends; what follows is not read.
      done_ = true;
      return;
    }
    // The gathered text is written before the state is restored, so it keeps the formatting of the
    // group it was typed in.
    flushRun();
    // This is tested before popping. pictureDepth_ is the stack size inside the group holding
    // \pict, so the picture ends exactly when that group closes.
    const bool endsPicture = picture_ && stack_.size() == pictureDepth_;
    state_ = stack_.back();
    stack_.pop_back();
    if (endsPicture)
      endPicture();
  }

  // ---------------------------------------------------------------- lexing

  void control() {
    // A backslash as the last byte is ignored.
    if (at_ == end_)
      return;
    const char c = *at_;
    if (isLetter(c)) {
      controlWord();
      return;
    }
    ++at_;
    // \'hh takes up to two hex digits: "\'4x" gives byte 0x04 and leaves "x" as text. With no
    // digit, nothing is added.
    if (c == '\'') {
      int value = 0;
      int digits = 0;
      while (digits < 2 && at_ < end_ && hexValue(*at_) >= 0) {
        value = value * 16 + hexValue(*at_++);
        ++digits;
      }
      if (digits > 0)
        textByte(uchar(value));
      return;
    }
    // Escaped braces and backslashes are literal text.
    if (c == '\\' || c == '{' || c == '}') {
      textByte(uchar(c));
      return;
    }
    if (takeSkippedCharacter())
      return;
    switch (c) {
    // \* marks an optional destination. The group is skipped unless the very next word is one the
    // reader knows (\shppict). The text is flushed first because the destination changes.
    case '*':
      flushRun();
      starred_ = true;
      starredFrom_ = state_.destination;
      state_.destination = Destination::Skip;
      break;
    case '~':
      textUnit(0x00A0);
      break;
    case '-':
      textUnit(0x00AD);
      break;
    case '_':
      textUnit(0x2011);
      break;
    case '\r':
    case '\n':
      // A backslash before a line break means \par.
      word(Word::Par, false, 0);
      break;
    default:
      break;
    }
  }

  void controlWord() {
    // The star applies only to this word, whatever it is.
    const bool starred = std::exchange(starred_, false);
    const char *start = at_;
    while (at_ < end_ && isLetter(*at_))
      ++at_;
    const qsizetype length = at_ - start;
    const std::string_view name =
        length <= kMaxWordLength ? std::string_view(start, std::size_t(length)) : "";
    bool negative = false;
    // A minus counts only when a digit follows; otherwise it stays in the input as text.
    if (at_ + 1 < end_ && *at_ == '-' && isDigit(at_[1])) {
      negative = true;
      ++at_;
    }
    bool hasParameter = false;
    qint64 parameter = 0;
    while (at_ < end_ && isDigit(*at_)) {
      hasParameter = true;
      parameter = std::min(parameter * 10 + (*at_++ - '0'), kMaxParameter);
    }
    // One space after a word is its delimiter and is not text.
    if (at_ < end_ && *at_ == ' ')
      ++at_;
    const Word w = wordOf(name);
    // Fits an int, because the parameter is at most 1'000'000'000.
    const int value = int(negative ? -parameter : parameter);
    // \bin is handled before word() so its bytes are consumed even in skipped groups; otherwise
    // they would be lexed as RTF. A negative length reads as 0, and a length past the end takes
    // the rest of the input. The whole binary block counts as one fallback character.
    if (w == Word::Bin) {
      // Binary data is shown only as a picture's; its length is believed
      // only as far as the bytes go.
      const qint64 binLength = std::min<qint64>(std::max(value, 0), end_ - at_);
      if (state_.destination == Destination::Picture && picture_)
        appendPictureBytes(QByteArrayView(at_, binLength));
      at_ += binLength;
      takeSkippedCharacter();
      return;
    }
    // Of the destinations marked as optional the reader knows this one.
    if (starred && w == Word::ShapePicture)
      state_.destination = starredFrom_;
    if (takeSkippedCharacter())
      return;
    word(w, hasParameter, value);
  }

  // The characters after \uN that stand in for it where Unicode is not read.
  bool takeSkippedCharacter() {
    if (pendingSkip_ == 0)
      return false;
    --pendingSkip_;
    return true;
  }

  // ---------------------------------------------------------------- words

  void word(Word w, bool hasParameter, int value) {
    // A toggle is on without a parameter or with a non-zero one: \b turns bold on, \b0 turns it
    // off.
    const bool on = !hasParameter || value != 0;
    // In a skipped group words change nothing; only the braces are tracked.
    if (state_.destination == Destination::Skip)
      return;
    if (!keepsFormat(w))
      flushRun();
    switch (w) {
    case Word::Unknown:
      break;
    case Word::Ansi:
      codePage_ = 1252;
      break;
    case Word::Mac:
      codePage_ = 10000;
      break;
    case Word::Pc:
      codePage_ = 437;
      break;
    case Word::Pca:
      codePage_ = 850;
      break;
    case Word::AnsiCpg:
      // \ansicpg0 or a negative page keeps the current code page.
      if (value > 0)
        codePage_ = value;
      break;
    case Word::Deff:
      defaultFont_ = value;
      break;
    case Word::FontTable:
      state_.destination = Destination::FontTable;
      break;
    case Word::ColorTable:
      state_.destination = Destination::ColorTable;
      break;
    case Word::Skip:
      state_.destination = Destination::Skip;
      break;
    case Word::Font:
      if (state_.destination == Destination::FontTable) {
        // Starts, or for a repeated number reopens, the entry whose name bytes and charset follow.
        definedFont_ = value;
        fonts_[value];
      } else {
        state_.font = value;
      }
      break;
    case Word::FontCharset:
      if (state_.destination == Destination::FontTable && definedFont_)
        fonts_[*definedFont_].charset = value;
      break;
    case Word::FontCodePage:
      if (state_.destination == Destination::FontTable && definedFont_)
        fonts_[*definedFont_].codePage = value;
      break;
    case Word::Red:
      // Components wait for the ';' that ends the entry; a missing one is 0, and values are
      // clamped to 0..255.
      red_ = std::clamp(value, 0, 255);
      colorGiven_ = true;
      break;
    case Word::Green:
      green_ = std::clamp(value, 0, 255);
      colorGiven_ = true;
      break;
    case Word::Blue:
      blue_ = std::clamp(value, 0, 255);
      colorGiven_ = true;
      break;
    case Word::FontSize:
      state_.halfPoints =
          hasParameter && value > 0 ? std::min(value, kMaxHalfPoints) : kDefaultHalfPoints;
      break;
    case Word::Bold:
      state_.bold = on;
      break;
    case Word::Italic:
      state_.italic = on;
      break;
    case Word::Underline:
      state_.underline = on;
      break;
    case Word::UnderlineNone:
      state_.underline = false;
      break;
    case Word::Strike:
      state_.strike = on;
      break;
    case Word::Foreground:
      state_.foreground = value;
      break;
    case Word::Background:
      state_.background = value;
      break;
    case Word::Plain:
      state_.resetCharacter();
      break;
    case Word::Par:
      // A hidden paragraph mark joins its paragraph to the next.
      if (inShownText())
        endParagraph();
      break;
    case Word::Line:
      textUnit(QChar::LineSeparator);
      break;
    case Word::Tab:
      textUnit(u'\t');
      break;
    case Word::Pard:
      state_.resetParagraph();
      break;
    case Word::AlignLeft:
      state_.alignment = Qt::AlignLeft;
      break;
    case Word::AlignCenter:
      state_.alignment = Qt::AlignHCenter;
      break;
    case Word::AlignRight:
      state_.alignment = Qt::AlignRight;
      break;
    case Word::AlignJustify:
      state_.alignment = Qt::AlignJustify;
      break;
    case Word::LeftIndent:
      state_.leftIndent = clampTwips(value);
      break;
    case Word::RightIndent:
      state_.rightIndent = clampTwips(value);
      break;
    case Word::FirstIndent:
      state_.firstIndent = clampTwips(value);
      break;
    case Word::SpaceBefore:
      state_.spaceBefore = clampTwips(value);
      break;
    case Word::SpaceAfter:
      state_.spaceAfter = clampTwips(value);
      break;
    case Word::Unicode:
      unicode(value);
      break;
    case Word::UnicodeSkip:
      state_.unicodeSkip = std::clamp(value, 0, kMaxUnicodeSkip);
      break;
    case Word::Bin:
      break;
    case Word::RowDefaults:
      // \trowd starts a row definition, whose \cellx words replace the previous ones.
      cellRights_.clear();
      break;
    case Word::CellRight:
      // Only the first kMaxRtfTableColumns \cellx positions are kept.
      if (cellRights_.size() < std::size_t(kMaxRtfTableColumns))
        cellRights_.push_back(clampTwips(value));
      break;
    case Word::InTable:
      state_.inTable = true;
      break;
    case Word::TableLevel:
      // \itap0 leaves the table; any positive level is read as one flat table.
      state_.inTable = value > 0;
      break;
    case Word::Cell:
      // \cell and \row act only in text, hidden text included, so the cell structure survives
      // hidden marks.
      if (inText())
        endCell();
      break;
    case Word::Row:
      if (inText())
        endRow();
      break;
    case Word::NestedCell:
      // Nested tables are read flat: their cells as tabs, rows as lines.
      textUnit(u'\t');
      break;
    case Word::NestedRow:
      if (inText())
        endParagraph();
      break;
    case Word::EmDash:
      textUnit(0x2014);
      break;
    case Word::EnDash:
      textUnit(0x2013);
      break;
    case Word::Bullet:
      textUnit(0x2022);
      break;
    case Word::LeftQuote:
      textUnit(0x2018);
      break;
    case Word::RightQuote:
      textUnit(0x2019);
      break;
    case Word::LeftDoubleQuote:
      textUnit(0x201C);
      break;
    case Word::RightDoubleQuote:
      textUnit(0x201D);
      break;
    case Word::EmSpace:
      textUnit(0x2003);
      break;
    case Word::EnSpace:
      textUnit(0x2002);
      break;
    case Word::QuarterEmSpace:
      textUnit(0x2005);
      break;
    case Word::Hidden:
      state_.hidden = on;
      break;
    case Word::Picture:
      beginPicture();
      break;
    case Word::ShapePicture:
      // Its group is read as text, so the picture in it is shown.
      if (inText())
        shapePictureRead_ = true;
      break;
    case Word::NonShapePicture:
      // The same picture again for readers that know no \shppict.
      if (std::exchange(shapePictureRead_, false))
        state_.destination = Destination::Skip;
      break;
    case Word::PngBlip:
      setPictureKind(PictureKind::Png);
      break;
    case Word::JpegBlip:
      setPictureKind(PictureKind::Jpeg);
      break;
    case Word::EmfBlip:
      setPictureKind(PictureKind::Emf);
      break;
    case Word::WindowsMetafile:
      setPictureKind(PictureKind::Wmf);
      if (picture_ && state_.destination == Destination::Picture)
        picture_->mapMode = value;
      break;
    case Word::DeviceIndependentBitmap:
      setPictureKind(PictureKind::Dib);
      break;
    case Word::OtherPicture:
      setPictureKind(PictureKind::Other);
      break;
    case Word::PictureWidth:
      if (PendingPicture *picture = pictureBeingRead())
        picture->width = value;
      break;
    case Word::PictureHeight:
      if (PendingPicture *picture = pictureBeingRead())
        picture->height = value;
      break;
    case Word::PictureWidthGoal:
      if (PendingPicture *picture = pictureBeingRead())
        picture->widthGoal = value;
      break;
    case Word::PictureHeightGoal:
      if (PendingPicture *picture = pictureBeingRead())
        picture->heightGoal = value;
      break;
    case Word::PictureScaleX:
      if (PendingPicture *picture = pictureBeingRead())
        picture->scaleX = value;
      break;
    case Word::PictureScaleY:
      if (PendingPicture *picture = pictureBeingRead())
        picture->scaleY = value;
      break;
    }
  }

  // ---------------------------------------------------------------- pictures

  void beginPicture() {
    // Pictures in tables of fonts or colours, or in hidden text, skip their whole group.
    if (!inText() || state_.hidden) {
      state_.destination = Destination::Skip;
      return;
    }
    picture_.emplace();
    // The stack size inside the picture's group; closeGroup compares against it.
    pictureDepth_ = stack_.size();
    state_.destination = Destination::Picture;
  }

  PendingPicture *pictureBeingRead() {
    // Picture words count only while the picture's group is the destination; inside a nested
    // skipped group they are ignored.
    return picture_ && state_.destination == Destination::Picture ? &*picture_ : nullptr;
  }

  void setPictureKind(PictureKind kind) {
    if (PendingPicture *picture = pictureBeingRead())
      picture->kind = kind;
  }

  void pictureHexDigit(char c) {
    const int nibble = hexValue(c);
    if (nibble < 0)
      return;
    // Two hex digits make a byte, high first. Other characters are ignored, so "8 9" gives 0x89.
    if (picture_->highNibble < 0) {
      picture_->highNibble = nibble;
      return;
    }
    const char byte = char(picture_->highNibble << 4 | nibble);
    picture_->highNibble = -1;
    appendPictureBytes(QByteArrayView(&byte, 1));
  }

  // A picture's bytes are bounded by the value, and by what the viewer
  // would decode of a value of its own.
  void appendPictureBytes(QByteArrayView bytes) {
    PendingPicture &picture = *picture_;
    if (picture.tooLong)
      return;
    // Once too long, the data is cleared and later bytes are dropped, so memory stays below
    // kLargestPictureValue.
    if (picture.data.size() + bytes.size() > kLargestPictureValue) {
      picture.tooLong = true;
      picture.data.clear();
      return;
    }
    picture.data.append(bytes);
  }

  // The size a picture is shown at: its goal in twips, else its own, each
  // scaled by its percentage.
  static QSize shownSize(const PendingPicture &picture, QSizeF own) {
    // The goal wins over the picture's own size: \picwgoal1440 is 96 px, and with \picscalex50 it
    // becomes 48 px.
    const double width = picture.widthGoal > 0 ? picture.widthGoal / kTwipsPerPixel : own.width();
    const double height =
        picture.heightGoal > 0 ? picture.heightGoal / kTwipsPerPixel : own.height();
    const auto scaled = [](double length, int percent) {
      if (percent > 0)
        length *= std::min(percent, kMaxPictureScale) / 100.0;
      // A non-positive percentage leaves the length as it is; the result is rounded and clamped to
      // 1..kMaxPictureSide.
      return int(std::clamp(std::round(length), 1.0, double(kMaxPictureSide)));
    };
    return QSize(scaled(width, picture.scaleX), scaled(height, picture.scaleY));
  }

  // What remains of the image-byte budget shared by all pictures in the document.
  qint64 pictureBytesLeft() const { return kMaxRtfPictureBytes - pictureBytes_; }

  // The picture's pixels, or a null image when it cannot be shown.
  QImage pictureImageOf(const PendingPicture &picture, QSize &shown) {
    // Empty data, dropped data or a spent budget give the placeholder text.
    if (picture.data.isEmpty() || picture.tooLong || pictureBytesLeft() <= 0)
      return QImage();
    QImage image;
    switch (picture.kind) {
    case PictureKind::Emf:
    case PictureKind::Other:
      return QImage();
    case PictureKind::Wmf: {
      // A metafile needs a size from \picw/\pich or from both goals to be drawn at all.
      if ((picture.width <= 0 || picture.height <= 0) &&
          (picture.widthGoal <= 0 || picture.heightGoal <= 0))
        return QImage();
      const double unit = pixelsPerUnit(picture.mapMode);
      // For example, \picw2540 in MM_HIMETRIC units is 2540 × 96/2540 = 96 px.
      shown = shownSize(picture, QSizeF(picture.width * unit, picture.height * unit));
      // Drawn at the size shown, its pixels counted before they are made.
      if (qint64(shown.width()) * shown.height() * 4 > pictureBytesLeft())
        return QImage();
      const bool placeable = picture.data.size() >= 4 &&
                             qFromLittleEndian<quint32>(picture.data.constData()) == kPlaceableKey;
      // Data without its own header gets one built for the shown size, so decodePicture recognises
      // it as a metafile of that box.
      const DecodeResult result =
          decodePicture(placeable ? picture.data : placeableHeader(shown) + picture.data);
      // Only a metafile result is accepted; any other result leaves the image null, which returns
      // as the placeholder.
      if (result.ok() && result.picture->type == Picture::Type::Metafile)
        image = pictureImage(*result.picture);
      // One with a header of its own is drawn at that header's size.
      if (image.sizeInBytes() > pictureBytesLeft())
        return QImage();
      return image;
    }
    case PictureKind::Dib:
      try {
        // decodePackedDib reports damaged data by throwing detail::Damaged, which turns into the
        // placeholder.
        image = detail::decodePackedDib(detail::Bytes(picture.data));
      } catch (const detail::Damaged &) {
        return QImage();
      }
      break;
    case PictureKind::Png:
    case PictureKind::Jpeg:
    case PictureKind::Unknown: {
      // The bytes decide, as they do for a value: a \pngblip may hold a JPEG.
      const DecodeResult result = decodePicture(picture.data);
      if (!result.ok() || result.picture->isNull())
        return QImage();
      image = pictureImage(*result.picture);
      break;
    }
    }
    // Checked again after decoding, since decoders choose the pixel count. The shown size then
    // starts from the image's own pixels.
    if (image.isNull() || image.sizeInBytes() > pictureBytesLeft())
      return QImage();
    shown = shownSize(picture, image.size());
    return image;
  }

  void endPicture() {
    // picture_ is cleared first, so no later byte or word can reach the finished picture.
    const PendingPicture picture = std::move(*picture_);
    picture_.reset();
    QSize shown;
    const QImage image = pictureImageOf(picture, shown);
    // Opens the pending paragraph or table cell before the picture or its placeholder goes in.
    beginContent();
    if (image.isNull()) {
      // An undecodable picture appears as placeholder text in the current character format.
      insertText(QStringLiteral("[рисунок]"), charFormat());
      return;
    }
    // The budget is charged only for pictures actually inserted.
    pictureBytes_ += image.sizeInBytes();
    // Each picture gets a resource name of its own, numbered from 1.
    const QString name = QStringLiteral("rtf-picture:%1").arg(++pictures_);
    document_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    // The image format carries the shown size, which may differ from the image's pixel size.
    format.setWidth(shown.width());
    format.setHeight(shown.height());
    insertImage(format);
  }

  bool inText() const { return state_.destination == Destination::Text; }

  bool inShownText() const { return inText() && !state_.hidden; }

  // ---------------------------------------------------------------- text

  void textByte(uchar byte) {
    if (takeSkippedCharacter())
      return;
    switch (state_.destination) {
    case Destination::Text:
      if (state_.hidden)
        return;
      // Control characters would end blocks or frames behind the reader's back.
      if (byte < 0x20 && byte != '\t')
        return;
      // The code page is fixed at the first byte of a batch. Font changes flush first (\f is not a
      // keepsFormat word), so every byte in bytes_ shares it.
      if (bytes_.isEmpty())
        bytesCodePage_ = currentCodePage();
      bytes_.append(char(byte));
      break;
    case Destination::FontTable:
      if (!definedFont_)
        break;
      // Bytes up to the first ';' are the name; later text of the entry is ignored.
      if (FontEntry &font = fonts_[*definedFont_]; !font.named) {
        if (byte == ';')
          font.named = true;
        else
          font.nameBytes.append(char(byte));
      }
      break;
    case Destination::ColorTable:
      // Each ';' ends one colour, and an entry with no components is automatic. So
      // "{\colortbl;\red255\green0\blue0;}" gives [automatic, red], and \cf1 is red.
      if (byte == ';') {
        colors_.push_back(colorGiven_ ? std::optional<QColor>(QColor(red_, green_, blue_))
                                      : std::nullopt);
        red_ = green_ = blue_ = 0;
        colorGiven_ = false;
      }
      break;
    case Destination::Picture:
      if (picture_)
        pictureHexDigit(char(byte));
      break;
    case Destination::Skip:
      break;
    }
  }

  // Callers have already counted the unit against \uN's fallback.
  void textUnit(char16_t unit) {
    if (!inShownText())
      return;
    // Pending bytes go first, so the unit lands after the text typed before it.
    flushBytes();
    run_.append(QChar(unit));
  }

  void unicode(int value) {
    // The skip count is set even in hidden or skipped text, so fallback bytes are consumed there
    // too.
    pendingSkip_ = state_.unicodeSkip;
    if (!inShownText())
      return;
    // Values above 32767 are written as negative 16-bit numbers.
    if (value < 0 && value >= -32768)
      value += 65536;
    flushBytes();
    // Values below 0x20 other than tab are dropped; values past the last code point become U+FFFD.
    if (value >= 0x20 || value == '\t') {
      if (value <= 0x10FFFF)
        run_.append(QChar::fromUcs4(char32_t(value)));
      else
        run_.append(QChar::ReplacementCharacter);
    }
  }

  // The font's \cpg wins, then its \fcharset through codePageOfCharset, then the document's code
  // page.
  int currentCodePage() {
    const auto found = fonts_.find(state_.font >= 0 ? state_.font : defaultFont_);
    if (found != fonts_.end()) {
      if (found->second.codePage > 0)
        return found->second.codePage;
      if (const int codePage = codePageOfCharset(found->second.charset); codePage > 0)
        return codePage;
    }
    return codePage_;
  }

  QString decode(const QByteArray &bytes, int codePage) {
    return decoders_.decode(bytes, codePage);
  }

  void flushBytes() {
    if (bytes_.isEmpty())
      return;
    run_.append(decode(bytes_, bytesCodePage_));
    bytes_.clear();
  }

  // Writes the gathered text with the formatting it was gathered under.
  void flushRun() {
    flushBytes();
    if (run_.isEmpty())
      return;
    // Characters the document reserves for its structure become U+FFFD, and paragraph separators
    // become line separators, so a run never splits a block.
    for (QChar &c : run_) {
      // The document keeps these for its own frame and block structure.
      if (c == QChar(0xFDD0) || c == QChar(0xFDD1) || c == QChar::ObjectReplacementCharacter)
        c = QChar::ReplacementCharacter;
      else if (c == QChar::ParagraphSeparator)
        c = QChar::LineSeparator;
    }
    beginContent();
    insertText(run_, charFormat());
    run_.clear();
  }

  // ---------------------------------------------------------------- formats

  QTextCharFormat charFormat() {
    QTextCharFormat format;
    // An empty or unknown font leaves the family unset, so the document's default applies.
    if (const QString family = fontFamily(); !family.isEmpty())
      format.setFontFamilies({family});
    format.setFontPointSize(state_.halfPoints / 2.0);
    format.setFontWeight(state_.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(state_.italic);
    format.setFontUnderline(state_.underline);
    format.setFontStrikeOut(state_.strike);
    // An out-of-range index or an automatic entry sets no colour.
    if (const auto color = colorAt(state_.foreground))
      format.setForeground(*color);
    if (const auto color = colorAt(state_.background))
      format.setBackground(*color);
    return format;
  }

  QTextBlockFormat blockFormat() const {
    QTextBlockFormat format;
    format.setAlignment(state_.alignment);
    // Twips become pixels: a \li720 indent is 48 px.
    format.setLeftMargin(state_.leftIndent / kTwipsPerPixel);
    format.setRightMargin(state_.rightIndent / kTwipsPerPixel);
    format.setTextIndent(state_.firstIndent / kTwipsPerPixel);
    format.setTopMargin(state_.spaceBefore / kTwipsPerPixel);
    format.setBottomMargin(state_.spaceAfter / kTwipsPerPixel);
    return format;
  }

  QString fontFamily() {
    const auto found = fonts_.find(state_.font >= 0 ? state_.font : defaultFont_);
    if (found == fonts_.end())
      return QString();
    FontEntry &font = found->second;
    if (!font.decoded) {
      int codePage = font.codePage > 0 ? font.codePage : codePageOfCharset(font.charset);
      font.family = decode(font.nameBytes, codePage > 0 ? codePage : codePage_).trimmed();
      font.decoded = true;
    }
    return font.family;
  }

  std::optional<QColor> colorAt(int index) const {
    if (index < 0 || std::size_t(index) >= colors_.size())
      return std::nullopt;
    return colors_[std::size_t(index)];
  }

  // ---------------------------------------------------------------- structure

  Paragraph &paragraph() { return table_->rows.back().back().back(); }

  void insertText(const QString &text, const QTextCharFormat &format) {
    // Inside a gathered table the text is stored, not inserted.
    if (table_) {
      paragraph().runs.emplace_back(text, format);
      return;
    }
    // Text is split so no block exceeds kMaxRtfBlockLength; a full block continues in a new one
    // with the same block format. With 2 characters of room, a 5-character text puts 2 here and 3
    // in the next block.
    for (qsizetype at = 0; at < text.size();) {
      if (blockLength_ >= kMaxRtfBlockLength)
        insertBlock(cursor_.blockFormat(), format);
      const qsizetype n = std::min(text.size() - at, qsizetype(kMaxRtfBlockLength - blockLength_));
      cursor_.insertText(text.mid(at, n), format);
      blockLength_ += int(n);
      at += n;
    }
  }

  void insertImage(const QTextImageFormat &format) {
    if (table_) {
      paragraph().runs.emplace_back(QString(QChar::ObjectReplacementCharacter), format);
      return;
    }
    // A full block is continued in a new one first, as for text.
    if (blockLength_ >= kMaxRtfBlockLength)
      insertBlock(cursor_.blockFormat(), charFormat());
    cursor_.insertImage(format);
    ++blockLength_;
  }

  void insertBlock(const QTextBlockFormat &format, const QTextCharFormat &charFormat) {
    cursor_.insertBlock(format, charFormat);
    blockLength_ = 0;
  }

  // Sets the format of the paragraph being gathered in a table, or of the cursor's block
  // otherwise.
  void setBlockFormat(const QTextBlockFormat &format) {
    if (table_)
      paragraph().format = format;
    else
      cursor_.setBlockFormat(format);
  }

  // Table paragraphs are table cells only while tables are few enough.
  bool inTableMode() const { return state_.inTable && (table_ || tablesWritten_ < kMaxRtfTables); }

  // Makes room for the next text or paragraph: a new or the next table
  // cell, the paragraph after a table, or a new paragraph.
  void beginContent() {
    // In table mode content goes into the table. Outside it, a gathered table is written first. A
    // pending \par then opens its paragraph: a new one in the current cell, or a new block.
    if (inTableMode())
      advanceInTable();
    else if (table_)
      writeTable();
    if (pendingBreak_) {
      if (table_)
        table_->rows.back().back().push_back({blockFormat(), charFormat(), {}});
      else
        insertBlock(blockFormat(), charFormat());
      pendingBreak_ = false;
    }
  }

  void advanceInTable() {
    // The first content in table mode starts a table with one row and one cell.
    if (!table_) {
      // The table ends the paragraph before it by itself.
      pendingBreak_ = false;
      table_.emplace();
      table_->cellRights = cellRights_;
      table_->columns = std::max(int(cellRights_.size()), 1);
      table_->rows.push_back({Cell{Paragraph{blockFormat(), charFormat(), {}}}});
      return;
    }
    Table &table = *table_;
    if (table.rowEnded) {
      // A row that would pass kMaxRtfTableCells writes the table so far and starts another.
      // inTableMode is checked again because the written table may reach kMaxRtfTables.
      if ((table.rows.size() + 1) * std::size_t(table.columns) > kMaxRtfTableCells) {
        writeTable();
        if (inTableMode())
          advanceInTable();
        return;
      }
      table.rows.emplace_back();
    } else if (!table.cellEnded) {
      return;
    } else if (Row &row = table.rows.back(); row.size() >= std::size_t(table.columns)) {
      if (table.columns >= kMaxRtfTableColumns ||
          table.rows.size() * std::size_t(table.columns + 1) > kMaxRtfTableCells) {
        // No room for another column: the cell's text joins the last one.
        table.cellEnded = pendingBreak_ = false;
        // A tab marks where the cell would have begun.
        insertText(QStringLiteral("\t"), charFormat());
        return;
      }
      ++table.columns;
    }
    // A new cell starts with one paragraph in the formats now in force, and the end flags are
    // cleared.
    table.rows.back().push_back(Cell{Paragraph{blockFormat(), charFormat(), {}}});
    table.cellEnded = table.rowEnded = pendingBreak_ = false;
  }

  // Inserts the gathered table in one call. Column widths come from the gaps between \cellx
  // positions: \cellx1440\cellx4320 gives 96 and 192 px. Cells a shorter row lacks stay empty.
  void writeTable() {
    Table table = std::move(*table_);
    table_.reset();
    ++tablesWritten_;
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderCollapse(true);
    format.setCellPadding(2);
    QList<QTextLength> widths;
    int left = 0;
    for (const int right : table.cellRights) {
      widths.append(
          QTextLength(QTextLength::FixedLength, std::max(right - left, 0) / kTwipsPerPixel));
      left = right;
    }
    format.setColumnWidthConstraints(widths);
    QTextTable *written = cursor_.insertTable(int(table.rows.size()), table.columns, format);
    for (std::size_t r = 0; r < table.rows.size(); ++r)
      for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
        // The cell's first paragraph reuses the block the table already made there; later ones
        // insert blocks.
        cursor_ = written->cellAt(int(r), int(c)).firstCursorPosition();
        bool first = true;
        for (const Paragraph &paragraph : table.rows[r][c]) {
          if (!first)
            cursor_.insertBlock(paragraph.format, paragraph.charFormat);
          else
            cursor_.setBlockFormat(paragraph.format);
          first = false;
          for (const auto &[text, charFormat] : paragraph.runs) {
            if (charFormat.isImageFormat())
              cursor_.insertImage(charFormat.toImageFormat());
            else
              cursor_.insertText(text, charFormat);
          }
        }
      }
    // Continues after the table, in a fresh block with an empty length count.
    cursor_ = written->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    blockLength_ = 0;
    pendingBreak_ = false;
  }

  // The paragraph's own formatting is the one in force at its end.
  void endParagraph() {
    // The paragraph's block exists (or its cell is opened) before it takes the state at \par as
    // its format. The break waits for content, so a final \par adds no empty block.
    beginContent();
    setBlockFormat(blockFormat());
    pendingBreak_ = true;
  }

  void endCell() {
    // A \cell outside table mode reads as a tab.
    if (!inTableMode()) {
      textUnit(u'\t');
      return;
    }
    beginContent();
    setBlockFormat(blockFormat());
    if (table_)
      table_->cellEnded = true;
  }

  void endRow() {
    // A \row outside a gathered table ends the paragraph.
    if (!table_) {
      endParagraph();
      return;
    }
    table_->rowEnded = true;
    table_->cellEnded = false;
  }

  void finish() {
    // Pending text goes first, then an unclosed picture, then the last paragraph's format (unless
    // a \par already set it or a table holds it), then the table, and the edit block closes last.
    flushRun();
    if (picture_) // its group never closed
      endPicture();
    if (!pendingBreak_ && !table_ && inText())
      cursor_.setBlockFormat(blockFormat());
    if (table_)
      writeTable();
    cursor_.endEditBlock();
  }

  const char *at_;
  const char *end_;
  std::unique_ptr<QTextDocument> document_;
  QTextCursor cursor_;
  bool done_ = false;

  State state_;
  std::vector<State> stack_;
  int flattened_ = 0;    // groups opened beyond kMaxRtfDepth and not yet closed
  int pendingSkip_ = 0;  // fallback characters still to skip after \uN
  bool starred_ = false; // a \* not yet followed by its control word
  Destination starredFrom_ = Destination::Text;

  int codePage_ = kDefaultCodePage;
  int defaultFont_ = 0;
  // Font entries by \fN number; currentCodePage and fontFamily look up state_.font, else \deffN.
  std::map<int, FontEntry> fonts_;
  std::optional<int> definedFont_; // the font table entry being read
  // Indexed by position in the colour table, as \cfN and \cbN count; nullopt means automatic.
  std::vector<std::optional<QColor>> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorGiven_ = false;
  CodePageDecoders decoders_;

  QByteArray bytes_; // undecoded text bytes, all in bytesCodePage_
  int bytesCodePage_ = kDefaultCodePage;
  QString run_;               // decoded text not yet in the document
  int blockLength_ = 0;       // characters in the block being written
  bool pendingBreak_ = false; // a \par whose next paragraph has no content yet

  std::optional<Table> table_; // being gathered
  int tablesWritten_ = 0;
  std::vector<int> cellRights_; // twips, from the row's \cellx words

  std::optional<PendingPicture> picture_;
  std::size_t pictureDepth_ = 0;  // the stack's size when its group closes
  bool shapePictureRead_ = false; // a \shppict whose \nonshppict is still to come
  int pictures_ = 0;
  // Counted as the images' sizeInBytes, against kMaxRtfPictureBytes.
  qint64 pictureBytes_ = 0; // pixels of the pictures in the document
};

} // namespace

bool looksLikeRtf(const QByteArray &bytes) {
  // Only the "{\rtf" prefix is checked; a version number is not required.
  return bytes.startsWith("{\\rtf");
}

std::optional<std::unique_ptr<QTextDocument>> readRtf(const QByteArray &bytes) {
  if (!looksLikeRtf(bytes))
    return std::nullopt;
  // The Reader is a temporary; read() moves its document out before it is destroyed.
  return Reader(bytes).read();
}

} // namespace quillon::viewer
