#include "flashwrite/flash_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <utility>

#include "settings/settings.h"

namespace kakikomi {

namespace {

constexpr std::string_view kPortOpenFailed = "通信ポートのオープンに失敗しました。";

struct Outcome {
  uint8_t code;
  std::string_view message;
};

// The message tables. Codes 1 to 7 (1 to 3 for the 3069F) come from the
// boot-mode entry; the rest from each chip's dialogue.
constexpr Outcome k3048Table[] = {
    {1, "通信ポートの設定に失敗しました。"},
    {2, "H8から応答がありません。"},
    {3, "エラーが発生しました。もう一度最初からお願いします。"},
    {4, "エラーが発生しました。もう一度最初からお願いします。"},
    {5, "H8から応答がありません。88"},
    {6, "H8から応答がありません。005"},
    {7, "H8から応答がありません。006"},
    {8, "H8から応答がありません。0031"},
    {9, "H8から応答がありません。003"},
    {10, "H8からの応答が正しくありません。003"},
    {11, "H8から応答がありません。010"},
    {12, "H8から応答がありません。011"},
    {13, "H8から応答がありません。012"},
    {14, "書き込みが成功しました。"},
    {15, "書込みプログラム RAMWR48.MOT を読み込めません。"},
    {16, "書込みプログラム RAMWR48.MOT の内容が正しくありません。"},
    {17, "H8からの応答が正しくありません。010"},
    {18, "H8からの応答が正しくありません。011"},
    {19, "H8からの応答が正しくありません。012"},
    {20, "書き込むデータがありません。"},
};

constexpr Outcome k3052Table[] = {
    {1, "通信ポートの設定に失敗しました。"},
    {2, "H8から応答がありません。000"},
    {3, "エラーが発生しました。もう一度最初からお願いします。000"},
    {4, "エラーが発生しました。もう一度最初からお願いします。002"},
    {5, "H8から応答がありません。88"},
    {6, "H8から応答がありません。005"},
    {7, "H8から応答がありません。006"},
    {8, "H8から応答がありません。0031"},
    {9, "H8から応答がありません。100"},
    {10, "エラーが発生しました。もう一度最初からお願いします。100"},
    {11, "H8から応答がありません。101"},
    {12, "エラーが発生しました。もう一度最初からお願いします。101"},
    {13, "H8から応答がありません。102"},
    {14, "エラーが発生しました。もう一度最初からお願いします。102"},
    {15, "H8から応答がありません。110"},
    {16, "エラーが発生しました。もう一度最初からお願いします。110"},
    {17, "H8から応答がありません。"},
    {18, "エラーが発生しました。もう一度最初からお願いします。"},
    {19, "書き込みが成功しました。"},
    {20, "書込みプログラム RAMWR52.MOT を読み込めません。"},
    {21, "書込みプログラム RAMWR52.MOT の内容が正しくありません。"},
    {22, "H8のクロックが範囲外です。0031"},
};

constexpr Outcome k3067Table[] = {
    {1, "通信ポートの設定に失敗しました。"},
    {2, "H8から応答がありません。000"},
    {3, "エラーが発生しました。もう一度最初からお願いします。000"},
    {4, "エラーが発生しました。もう一度最初からお願いします。"},
    {5, "H8から応答がありません。88"},
    {6, "H8から応答がありません。"},
    {7, "H8から応答がありません。0031"},
    {8, "H8から応答がありません。"},
    {9, "エラーが発生しました。もう一度最初からお願いします。"},
    {10, "H8から応答がありません。"},
    {11, "エラーが発生しました。もう一度最初からお願いします。"},
    {12, "H8から応答がありません。"},
    {13, "エラーが発生しました。もう一度最初からお願いします。"},
    {14, "H8から応答がありません。"},
    {15, "エラーが発生しました。もう一度最初からお願いします。"},
    {16, "H8から応答がありません。"},
    {17, "エラーが発生しました。もう一度最初からお願いします。"},
    {18, "H8から応答がありません。"},
    {19, "エラーが発生しました。もう一度最初からお願いします。"},
    {20, "書き込みが成功しました。"},
    {21, "書込みプログラム RAMWR67.MOT を読み込めません。"},
    {22, "書込みプログラム RAMWR67.MOT の内容が正しくありません。"},
    {23, "H8のクロックが範囲外です。0031"},
};

constexpr Outcome k3069Table[] = {
    {1, "H8から応答がありません。000"},
    {2, "エラーが発生しました。もう一度最初からお願いします。001"},
    {3, "エラーが発生しました。もう一度最初からお願いします。002"},
    {4, "H8から応答がありません。199"},
    {5, "エラーが発生しました。もう一度最初からお願いします。199"},
    {6, "H8から応答がありません。198"},
    {7, "エラーが発生しました。もう一度最初からお願いします。198"},
    {8, "H8から応答がありません。197"},
    {9, "エラーが発生しました。もう一度最初からお願いします。197"},
    {10, "H8から応答がありません。196"},
    {11, "エラーが発生しました。もう一度最初からお願いします。196"},
    {12, "H8から応答がありません。100"},
    {13, "エラーが発生しました。もう一度最初からお願いします。101"},
    {14, "H8から応答がありません。102"},
    {15, "エラーが発生しました。もう一度最初からお願いします。102"},
    {16, "H8から応答がありません。110"},
    {17, "エラーが発生しました。もう一度最初からお願いします。110"},
    {18, "H8から応答がありません。999"},
    {19, "エラーが発生しました。もう一度最初からお願いします。999"},
    {20, "書き込みが成功しました。"},
};

std::span<const Outcome> TableOf(Chip chip) {
  switch (chip) {
    case Chip::H8_3048F:
      return k3048Table;
    case Chip::H8_3052F:
      return k3052Table;
    case Chip::H8_3067F:
      return k3067Table;
    case Chip::H8_3069F:
      return k3069Table;
  }
  return {};
}

// What differs between the chips in the first stage, as data.
struct BootData {
  uint8_t unreadable;        // outcome for a writer file that cannot be read
  uint8_t malformed;         // outcome for one the loader cannot place
  bool pause_between_reads;  // 1000 ms pause and at most two further reads
};

BootData BootDataOf(Chip chip) {
  switch (chip) {
    case Chip::H8_3048F:
      return {outcome::k3048WriterUnreadable, outcome::k3048WriterMalformed, true};
    case Chip::H8_3052F:
      return {outcome::k3052WriterUnreadable, outcome::k3052WriterMalformed, true};
    default:
      return {outcome::k3067WriterUnreadable, outcome::k3067WriterMalformed, false};
  }
}

LoadResult LoadWriter(Chip chip, ImageState& image, const std::string& path) {
  switch (chip) {
    case Chip::H8_3048F:
      return SetRamImage(image, path);
    case Chip::H8_3052F:
      return SetRamImage52(image, path);
    default:
      return SetRamImage67(image, path);
  }
}

bool Readable(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

bool AllErased(const std::vector<uint8_t>& image, int from, int size) {
  return std::all_of(image.begin() + from, image.begin() + from + size,
                     [](uint8_t b) { return b == 0xFF; });
}

int CountSentBlocks(const std::vector<uint8_t>& image, int blocks, int size) {
  int n = 0;
  for (int j = 0; j < blocks; ++j) n += AllErased(image, j * size, size) ? 0 : 1;
  return n;
}

void AppendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string_view OutcomeMessage(Chip chip, uint8_t code) {
  for (const Outcome& o : TableOf(chip)) {
    if (o.code == code) return o.message;
  }
  return {};
}

uint8_t SuccessCode(Chip chip) {
  switch (chip) {
    case Chip::H8_3048F:
      return 14;
    case Chip::H8_3052F:
      return 19;
    default:
      return 20;
  }
}

std::vector<uint8_t> OutcomeCodes(Chip chip) {
  std::vector<uint8_t> codes;
  for (const Outcome& o : TableOf(chip)) codes.push_back(o.code);
  return codes;
}

long long RoundHalfEven(double x) {
  const double f = std::floor(x);
  const double d = x - f;
  double r = f;
  if (d > 0.5) {
    r = f + 1;
  } else if (d == 0.5) {
    r = std::fmod(f, 2.0) == 0 ? f : f + 1;
  }
  constexpr double lo = static_cast<double>(std::numeric_limits<long long>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<long long>::max());
  if (r <= lo) return std::numeric_limits<long long>::min();
  if (r >= hi) return std::numeric_limits<long long>::max();
  return static_cast<long long>(r);
}

int ClockFromSetting(uint32_t bit_rate, uint8_t n) {
  return static_cast<int>(
      RoundHalfEven(static_cast<double>(bit_rate) * (n + 1.0) * 32.0 / 1000000.0));
}

bool TimingBytes(Chip chip, int c, std::vector<uint8_t>* bytes) {
  auto value = [c](double factor) { return RoundHalfEven(c * factor / 6.0 - 2.0); };
  struct Field {
    long long v;
    int width;  // bytes
  };
  std::vector<Field> fields;
  if (chip == Chip::H8_3052F) {
    fields = {{c, 1}, {value(5), 1}, {value(30), 1}, {value(50), 1}, {value(200), 2}};
  } else if (chip == Chip::H8_3067F) {
    fields = {{c, 1}, {value(10), 1}, {value(50), 1}, {value(150), 2}, {value(500), 2}};
  } else {
    return false;
  }
  bytes->clear();
  for (const Field& f : fields) {
    const long long max = f.width == 1 ? 0xFF : 0xFFFF;
    if (f.v < 0 || f.v > max) return false;
    if (f.width == 2) bytes->push_back(static_cast<uint8_t>(f.v >> 8));
    bytes->push_back(static_cast<uint8_t>(f.v & 0xFF));
  }
  return true;
}

std::string ClockText(int32_t hundredths) {
  const bool negative = hundredths < 0;
  const long long a = negative ? -static_cast<long long>(hundredths) : hundredths;
  std::string s = negative ? "-" : "";
  s += std::to_string(a / 100);
  const int frac = static_cast<int>(a % 100);
  if (frac != 0) {
    s.push_back('.');
    s.push_back(static_cast<char>('0' + frac / 10));
    if (frac % 10 != 0) s.push_back(static_cast<char>('0' + frac % 10));
  }
  return s;
}

int32_t ParseClockEntry(std::string_view text) {
  // Worked in decimal digits, not binary fractions, so 12.345 is the half
  // it looks like and goes to 1234.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  auto digit = [&](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  constexpr long long kCap = 100000000000LL;  // far beyond any int32 result
  long long hundredths = 0;
  bool any = false;
  while (digit(i)) {
    hundredths = std::min(kCap, hundredths * 10 + (text[i] - '0') * 100);
    any = true;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    int place = 10;
    while (digit(i) && place > 0) {
      hundredths += (text[i] - '0') * place;
      place /= 10;
      any = true;
      ++i;
    }
    if (digit(i)) {
      // The digits beyond the hundredths decide the rounding.
      const int first = text[i] - '0';
      bool beyond = false;
      for (++i; digit(i); ++i) beyond = beyond || text[i] != '0';
      if (first > 5 || (first == 5 && (beyond || hundredths % 2 != 0))) ++hundredths;
    }
  }
  if (!any) return 0;
  if (negative) hundredths = -hundredths;
  return static_cast<int32_t>(std::clamp<long long>(hundredths, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string InquiryCharacter(uint8_t byte) {
  std::string s;
  if (byte >= 0x20 && byte <= 0x7E) {
    s.push_back(static_cast<char>(byte));
  } else if (byte >= 0xA1 && byte <= 0xDF) {
    // The Japanese code page shows these single bytes as half-width kana.
    AppendUtf8(s, 0xFF61 + (byte - 0xA1));
  } else {
    s.push_back('.');
  }
  return s;
}

std::string InquiryText(std::span<const uint8_t> reply) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : reply) {
    if (b >= 0x10) s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 0xF]);
    s.push_back(' ');
  }
  s += "\r\n";
  for (uint8_t b : reply) {
    s += InquiryCharacter(b);
    s.push_back(' ');
  }
  return s;
}

uint8_t MessageChecksum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

FlashWriter::FlashWriter(SerialLink& link, ImageState& image, Settings& settings, WriteOperator& op,
                         std::string writer_folder)
    : WriterFolder(std::move(writer_folder)),
      link_(link),
      image_(image),
      settings_(settings),
      op_(op) {}

Progress FlashWriter::StartSparseBar(int block_size) const {
  Progress p;
  p.blocks = 4096;
  p.send_blocks = CountSentBlocks(image_.ImageBuffer, p.blocks, block_size);
  p.bytes_total = static_cast<int64_t>(p.send_blocks) * block_size;
  return p;
}

bool FlashWriter::DrawSparseBlock(Progress& progress, int j, int block_size) {
  const float x = static_cast<float>(j) * 0.73f;
  progress.block = j;
  const bool sent = !AllErased(image_.ImageBuffer, j * block_size, block_size);
  op_.DrawLine(x, sent ? kRed : kBlue);
  if (sent) ++progress.sent_blocks;
  op_.OnProgress(progress);
  return sent;
}

void FlashWriter::Send(uint8_t byte) {
  link_.TransferBuffer[0] = byte;
  link_.SendBytes(link_.TransferBuffer, 1);
}

uint8_t FlashWriter::Await(uint8_t code, int32_t limit_ms) {
  return link_.WaitForInput(limit_ms) ? 0 : code;
}

template <class F>
void FlashWriter::Guarded(F&& body) {
  try {
    body();
  } catch (const ProgramEnded&) {
    // Whoever ends the program mid-write must not leave the line held.
    if (link_.PortIsOpen == -1) link_.CloseComPort(link_.ComHandle);
    throw;
  }
}

void FlashWriter::Write(Chip chip) {
  switch (chip) {
    case Chip::H8_3048F:
      WriteFlash3048();
      break;
    case Chip::H8_3052F:
      WriteFlash3052();
      break;
    case Chip::H8_3067F:
      WriteFlash3067();
      break;
    case Chip::H8_3069F:
      WriteFlash3069();
      break;
  }
}

uint8_t FlashWriter::BootAndDownload(Chip chip) {
  if (chip == Chip::H8_3048F) op_.SetText2(std::to_string(link_.Timer()));

  if (chip != Chip::H8_3069F) {
    link_.LoadComSettings();
    op_.SetBusyPointer(true);
    link_.Com.BaudIndex = 4;
  }
  if (link_.OpenComPort() == 0) {
    op_.Message(kPortOpenFailed, Buttons::Ok, Icon::Exclamation);
    EndProgramNow(op_, EndReason::PortOpenFailed, link_.LastOpenError);
  }
  link_.PortIsOpen = -1;

  // Sends 0x00 back to back until something comes or the deadline passes.
  auto send_zeros_until = [this](int32_t deadline) {
    for (;;) {
      Send(0x00);
      // With sends silenced nothing holds the thread; let the line's time pass.
      if (link_.SendErrorsIgnored != 0) link_.port().WaitInput(link_.ComHandle, 1000);
      op_.LetEventsRun();
      const int32_t count = link_.InputCount();
      const int32_t now = link_.Timer();
      if (count != 0 || now > deadline) break;
    }
  };

  if (chip == Chip::H8_3069F) {
    const int32_t deadline = link_.Timer() + 1500;
    send_zeros_until(deadline);
    if (link_.Timer() > deadline) return 1;
    link_.ReceiveAll(link_.TransferBuffer);
    if (link_.TransferBuffer[0] != 0x00) return 2;
    Send(0x55);
    link_.WaitMs(100);
    link_.ReceiveAll(link_.TransferBuffer);
    if (link_.TransferBuffer[0] != InfoOf(chip).answer_to_55) return 3;
    return 0;
  }

  int32_t deadline = 0;
  for (link_.Com.BaudIndex = 5; link_.Com.BaudIndex >= 3; --link_.Com.BaudIndex) {
    link_.State.BaudRate = 600u << link_.Com.BaudIndex;
    if (!link_.ApplyPortState()) return 1;
    deadline = link_.Timer() + 1000;
    send_zeros_until(deadline);
    if (link_.InputCount() != 0) break;
  }
  if (link_.Timer() > deadline) return 2;
  link_.ReceiveAll(link_.TransferBuffer);
  if (link_.TransferBuffer[0] != 0x00) return 3;
  Send(0x55);
  link_.WaitMs(100);
  link_.ReceiveAll(link_.TransferBuffer);
  if (link_.TransferBuffer[0] != InfoOf(chip).answer_to_55) return 4;

  return DownloadWriter(chip);
}

uint8_t FlashWriter::DownloadWriter(Chip chip) {
  const BootData data = BootDataOf(chip);
  image_.WriterFileName = std::string(InfoOf(chip).writer_file);
  const std::string path =
      WriterFolder.empty() ? image_.WriterFileName : WriterFolder + "/" + image_.WriterFileName;
  // A writer that cannot be loaded is told before a byte of it goes out:
  // half a download leaves the target waiting for bytes that never come.
  if (!Readable(path)) return data.unreadable;
  const LoadResult loaded = LoadWriter(chip, image_, path);
  if (!loaded.ok || loaded.length <= 0) return data.malformed;
  const int32_t n = loaded.length;

  Send(static_cast<uint8_t>(n / 256));
  Send(static_cast<uint8_t>(n % 256));
  for (int32_t i = 0; i < n; ++i) Send(image_.ImageBuffer[i]);

  const int32_t t0 = link_.Timer();
  const bool in_time = link_.WaitForInput(10000, n + 3, t0);
  if (!in_time && link_.InputCount() <= n) return 5;
  return ReadyCheck(chip, link_.InputCount());
}

uint8_t FlashWriter::ReadyCheck(Chip chip, int32_t counted) {
  const bool limited = BootDataOf(chip).pause_between_reads;
  auto& tb = link_.TransferBuffer;
  // The input queue may hold more than the buffer: take what fits and look
  // at the last byte taken.
  auto take_counted = [&](int32_t k) -> int {
    k = std::clamp<int32_t>(k, 0, kTransferBufferSize);
    link_.ReceiveExact(tb, k);
    return k > 0 ? tb[k - 1] : -1;
  };
  int looked_at = take_counted(counted);
  int further_reads = 0;
  while (looked_at != 0xAA) {
    if (limited) {
      if (further_reads == 2) return 7;
      link_.WaitMs(1000);
      if (!link_.WaitForInput(1500)) return 6;
      looked_at = take_counted(link_.InputCount());
      ++further_reads;
    } else {
      if (!link_.WaitForInput(1500)) return 6;
      link_.ReceiveExact(tb, 1);
      looked_at = tb[0];
    }
  }
  return 0;
}

void FlashWriter::ReportOutcome(Chip chip, uint8_t code) {
  if (chip == Chip::H8_3048F) {
    op_.SetBusyPointer(false);
    link_.CloseComPort(link_.ComHandle);
  } else {
    link_.CloseComPort(link_.ComHandle);
    op_.SetBusyPointer(false);
  }
  LastOutcome = code;
  LastSuccess = code == SuccessCode(chip);
  LastMessage = std::string(OutcomeMessage(chip, code));
  op_.OnOutcome(code, LastSuccess, LastMessage);
  op_.Message(LastMessage, Buttons::Ok, Icon::None);
}

int32_t FlashWriter::LoadFlashImage() {
  FlashFileName = op_.Text1();
  settings_.WriteIniString("File", "FLASHFileName", FlashFileName);
  const LoadResult loaded = SetRomImage(image_, FlashFileName);
  if (!loaded.ok) {
    op_.Message("Error at SetRomImage " + std::to_string(loaded.last_address), Buttons::Ok,
                Icon::None);
    link_.SaveComSettings();
    EndProgramNow(op_, EndReason::FlashFileFailed, loaded.reason);
  }
  return loaded.length;
}

void FlashWriter::WriteFlash3048() {
  Guarded([this] {
    uint8_t code = BootAndDownload(Chip::H8_3048F);
    if (code == 0) code = Dialogue3048();
    ReportOutcome(Chip::H8_3048F, code);
  });
}

void FlashWriter::WriteFlash3052() {
  Guarded([this] {
    uint8_t code = BootAndDownload(Chip::H8_3052F);
    if (code == 0) code = Dialogue3052();
    ReportOutcome(Chip::H8_3052F, code);
  });
}

void FlashWriter::WriteFlash3067() {
  Guarded([this] {
    uint8_t code = BootAndDownload(Chip::H8_3067F);
    if (code == 0) code = Dialogue3067();
    ReportOutcome(Chip::H8_3067F, code);
  });
}

void FlashWriter::WriteFlash3069() {
  Guarded([this] {
    // The clock is settled with the user before the port is touched.
    int32_t clock = settings_.ReadIniInt("CPU", "Clk69", 2500);
    const std::string question = "H8/3069Fのクロックは " + ClockText(clock) + " MHzです。";
    if (op_.Message(question, Buttons::YesNo, Icon::None) != Answer::Yes) {
      const std::array<std::string, 3> labels{"H8/3069Fのクロックを", "入力してください。", ""};
      for (;;) {
        std::string value_text = ClockText(clock);
        op_.ValueDialog(labels, value_text, 100);
        clock = ParseClockEntry(value_text);
        if (clock >= 1000 && clock <= 2500) {
          settings_.WriteIniString("CPU", "Clk69", NumberText(clock));
          break;
        }
        op_.Message("ｸﾛｯｸは10～25MHzにしてください。", Buttons::Ok, Icon::None);
      }
    }
    link_.LoadComSettings();
    op_.SetBusyPointer(true);
    if (clock >= 1000 && clock <= 1599) {
      link_.Com.BaudIndex = 4;
    } else if (clock >= 1600 && clock <= 2500) {
      link_.Com.BaudIndex = 5;
    }
    clock69_ = clock;
    uint8_t code = BootAndDownload(Chip::H8_3069F);
    if (code == 0) code = Dialogue3069();
    ReportOutcome(Chip::H8_3069F, code);
  });
}

uint8_t FlashWriter::Dialogue3048() {
  auto& tb = link_.TransferBuffer;
  const uint32_t bit_rate = 600u << link_.Com.BaudIndex;

  link_.WaitMs(100);
  Send('S');
  if (uint8_t code = Await(8)) return code;
  link_.ReceiveExact(tb, 1);
  const int c = ClockFromSetting(bit_rate, tb[0]);
  op_.SetText3_0(std::to_string(c));
  Send(static_cast<uint8_t>(c));
  op_.LetEventsRun();

  Send('W');
  Send(0x00);
  link_.WaitMs(10);
  if (uint8_t code = Await(9)) return code;
  {
    const int32_t k = std::clamp<int32_t>(link_.InputCount(), 0, kTransferBufferSize);
    link_.ReceiveExact(tb, k);
    if (k == 0 || tb[k - 1] != 0x06) return 10;
  }

  const int32_t m = LoadFlashImage();
  // An image with nothing but erased bytes gives no length to announce; the
  // writer would wait for data that never comes.
  if (m <= 0) return outcome::k3048NoData;
  const uint8_t header[8] = {0,
                             0,
                             0,
                             0,
                             0,
                             static_cast<uint8_t>(m / 65536),
                             static_cast<uint8_t>((m / 256) % 256),
                             static_cast<uint8_t>(m % 256)};
  for (uint8_t b : header) Send(b);
  const int32_t q = link_.Timer();

  constexpr int kBlocks = 2048;
  constexpr int kBlockSize = 64;
  Progress progress;
  progress.blocks = kBlocks;
  progress.bytes_total = std::min<int64_t>(m, kBlocks * kBlockSize);
  progress.send_blocks = static_cast<int>((progress.bytes_total + kBlockSize - 1) / kBlockSize);

  int32_t sum = 0;
  bool complete = false;
  for (int j = 0; j < kBlocks && !complete; ++j) {
    op_.DrawLine(static_cast<float>(j) * 1.46f, kRed);
    progress.block = j;
    progress.sent_blocks = j + 1;
    op_.OnProgress(progress);
    if (uint8_t code = Await(11)) return code;
    link_.ReceiveExact(tb, 1);
    if (tb[0] != 0x11) return outcome::k3048BadBlockRequest;
    Send(0x11);
    sum = 0;
    for (int i = 0; i < kBlockSize; ++i) {
      const int a = kBlockSize * j + i;
      Send(image_.ImageBuffer[a]);
      sum += image_.ImageBuffer[a];
      ++progress.bytes_sent;
      if (a >= m - 1) {
        complete = true;
        break;
      }
    }
    if (!complete) link_.WaitMs(100);
  }

  const int32_t start = link_.Timer();
  if (!link_.WaitForInput(1500, 1, start)) return 12;
  link_.ReceiveExact(tb, 1);
  if (tb[0] != 0x11) return outcome::k3048BadEndRequest;
  Send(0x11);
  Send(static_cast<uint8_t>((0xFFFF - sum) % 256));
  if (!link_.WaitForInput(1500, 1, start)) return 13;
  link_.ReceiveExact(tb, 1);
  if (tb[0] != 0x06 && tb[0] != 0x07 && tb[0] != 0x30) return outcome::k3048BadFinalReply;
  op_.SetText2(std::to_string(link_.Timer() - q));
  return 14;
}

uint8_t FlashWriter::Dialogue3052() {
  auto& tb = link_.TransferBuffer;
  std::array<uint8_t, 301> echo{};
  const uint32_t bit_rate = 600u << link_.Com.BaudIndex;

  Send('S');
  if (uint8_t code = Await(8)) return code;
  link_.ReceiveExact(tb, 1);
  const int c = ClockFromSetting(bit_rate, tb[0]);
  op_.SetText3_0(std::to_string(c));

  std::vector<uint8_t> timing;
  // A clock the timing values cannot be built for would program the flash
  // with nonsense times: stop before any of them goes out.
  if (!TimingBytes(Chip::H8_3052F, c, &timing)) return outcome::k3052ClockOutOfRange;
  Send(timing[0]);
  op_.LetEventsRun();
  for (std::size_t i = 1; i < timing.size(); ++i) Send(timing[i]);
  Send('W');

  LoadFlashImage();
  op_.SetBusyPointer(true);

  constexpr int kBlocks = 4096;
  constexpr int kBlockSize = 128;
  Progress progress = StartSparseBar(kBlockSize);

  for (int j = 0; j < kBlocks; ++j) {
    if (!DrawSparseBlock(progress, j, kBlockSize)) continue;

    if (uint8_t code = Await(9)) return code;
    link_.ReceiveExact(tb, 1);
    if (tb[0] != '?') return 10;
    Send('Y');
    if (uint8_t code = Await(11)) return code;
    link_.ReceiveExact(tb, 1);
    if (tb[0] != 'R') return 12;
    tb[0] = static_cast<uint8_t>(j / 256);
    tb[1] = static_cast<uint8_t>(j % 256);
    link_.SendBytes(tb, 2);
    if (uint8_t code = Await(13)) return code;
    link_.ReceiveExact(echo, 2);
    if (echo[0] != tb[0] && echo[1] != tb[1]) return 14;
    for (int k = 0; k < kBlockSize; ++k) {
      Send(image_.ImageBuffer[kBlockSize * j + k]);
      if (uint8_t code = Await(15)) return code;
      link_.ReceiveExact(echo, 1);
      if (echo[0] != tb[0]) return 16;
      ++progress.bytes_sent;
    }
    Send('E');
  }

  if (uint8_t code = Await(17)) return code;
  link_.ReceiveExact(tb, 1);
  if (tb[0] != '?') return 18;
  Send('N');
  return 19;
}

uint8_t FlashWriter::Dialogue3067() {
  auto& tb = link_.TransferBuffer;
  std::array<uint8_t, 301> echo{};
  const uint32_t bit_rate = 600u << link_.Com.BaudIndex;

  link_.WaitMs(100);
  Send('S');
  if (uint8_t code = Await(7)) return code;
  link_.ReceiveExact(tb, 1);
  const int c = ClockFromSetting(bit_rate, tb[0]);
  op_.SetText3_0(std::to_string(c));

  std::vector<uint8_t> timing;
  if (!TimingBytes(Chip::H8_3067F, c, &timing)) return outcome::k3067ClockOutOfRange;
  Send(timing[0]);
  op_.LetEventsRun();
  for (std::size_t i = 1; i < timing.size(); ++i) Send(timing[i]);
  Send('W');

  LoadFlashImage();
  op_.SetBusyPointer(true);

  constexpr int kBlocks = 4096;
  constexpr int kBlockSize = 32;
  Progress progress = StartSparseBar(kBlockSize);

  // Sends one byte and checks its echo: 0 when it came back unchanged.
  auto echoed = [&](uint8_t byte, uint8_t no_echo, uint8_t wrong_echo) -> uint8_t {
    Send(byte);
    if (uint8_t code = Await(no_echo)) return code;
    link_.ReceiveExact(echo, 1);
    return echo[0] == tb[0] ? 0 : wrong_echo;
  };

  for (int i = 0; i < kBlocks; ++i) {
    if (!DrawSparseBlock(progress, i, kBlockSize)) continue;

    if (uint8_t code = Await(8)) return code;
    link_.ReceiveExact(tb, 1);
    if (tb[0] != '?') return 9;
    Send('Y');
    if (uint8_t code = Await(10)) return code;
    link_.ReceiveExact(tb, 1);
    if (tb[0] != 'R') return 11;
    if (uint8_t code = echoed(static_cast<uint8_t>(i / 256), 12, 13)) return code;
    if (uint8_t code = echoed(static_cast<uint8_t>(i % 256), 14, 15)) return code;
    for (int m = 0; m < kBlockSize; ++m) {
      if (uint8_t code = echoed(image_.ImageBuffer[kBlockSize * i + m], 16, 17)) return code;
      ++progress.bytes_sent;
    }
    Send('E');
  }

  if (uint8_t code = Await(18)) return code;
  link_.ReceiveExact(tb, 1);
  if (tb[0] != '?') return 19;
  Send('N');
  return 20;
}

uint8_t FlashWriter::Dialogue3069() {
  auto& tb = link_.TransferBuffer;

  // Each byte goes out from cell 0 by its own send, as every byte does.
  auto send_message = [&](std::vector<uint8_t> msg, bool with_checksum) {
    if (with_checksum) msg.push_back(MessageChecksum(msg));
    std::copy(msg.begin(), msg.end(), tb.begin());
    for (std::size_t i = 0; i < msg.size(); ++i) {
      tb[0] = msg[i];
      link_.SendBytes(tb, 1);
    }
  };
  auto acknowledged = [&](uint8_t no_reply, uint8_t wrong, std::optional<int32_t> start,
                          int32_t limit = 1500) -> uint8_t {
    if (!link_.WaitForInput(limit, 1, start)) return no_reply;
    link_.ReceiveAll(tb);
    return tb[0] == 0x06 ? 0 : wrong;
  };

  Send(0x20);
  link_.WaitMs(100);
  const int32_t n = link_.ReceiveAll(tb);
  op_.SetText2(InquiryText(
      std::span<const uint8_t>(tb.data(), static_cast<std::size_t>(std::max<int32_t>(n, 0)))));

  send_message({0x10, 0x04, 0x30, 0x31, 0x30, 0x31}, true);
  if (uint8_t code = acknowledged(4, 5, std::nullopt)) return code;
  send_message({0x11, 0x01, 0x00}, true);
  if (uint8_t code = acknowledged(6, 7, std::nullopt)) return code;

  const double rate = 600.0 * std::pow(2.0, link_.Com.BaudIndex);
  const auto rate_field = static_cast<uint16_t>(static_cast<int64_t>(rate / 100.0) & 0xFFFF);
  const auto clock_field = static_cast<uint16_t>(clock69_ & 0xFFFF);
  send_message({0x3F, 0x07, static_cast<uint8_t>(rate_field >> 8),
                static_cast<uint8_t>(rate_field & 0xFF), static_cast<uint8_t>(clock_field >> 8),
                static_cast<uint8_t>(clock_field & 0xFF), 0x01, 0x01, 0x01},
               true);
  if (uint8_t code = acknowledged(8, 9, std::nullopt)) return code;

  link_.WaitMs(200);
  Send(0x06);
  if (uint8_t code = acknowledged(10, 11, std::nullopt)) return code;

  link_.WaitMs(100);
  LoadFlashImage();
  op_.SetBusyPointer(true);

  int32_t start = link_.Timer();
  Send(0x40);
  if (uint8_t code = acknowledged(12, 13, start, 15000)) return code;
  start = link_.Timer();
  Send(0x43);
  if (uint8_t code = acknowledged(14, 15, start)) return code;

  constexpr int kBlocks = 4096;
  constexpr int kBlockSize = 128;
  Progress progress = StartSparseBar(kBlockSize);

  for (int j = 0; j < kBlocks; ++j) {
    if (!DrawSparseBlock(progress, j, kBlockSize)) continue;

    start = link_.Timer();
    const uint32_t address = static_cast<uint32_t>(kBlockSize) * j;
    std::vector<uint8_t> msg{0x50, static_cast<uint8_t>(address >> 24),
                             static_cast<uint8_t>(address >> 16),
                             static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    msg.insert(msg.end(), image_.ImageBuffer.begin() + address,
               image_.ImageBuffer.begin() + address + kBlockSize);
    send_message(std::move(msg), true);
    if (!link_.WaitForInput(1500, 1, start)) return 16;
    link_.WaitMs(100);
    link_.ReceiveAll(tb);
    if (tb[0] != 0x06) return 17;
    progress.bytes_sent += kBlockSize;
  }

  send_message({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}, false);
  if (uint8_t code = acknowledged(18, 19, std::nullopt)) return code;
  return 20;
}

}  // namespace kakikomi
