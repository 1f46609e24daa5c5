// Date and time texts with the program's formats: FormatDateTime's patterns and the readers of dates
// and times, as the class library writes and scans them. Part of the Formats unit (see Formats.h).
#include <algorithm>
#include <charconv>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/Formats.h"

namespace kv {
namespace {

// Wraps the text in single quotes for the EConvertError messages, so "x" becomes "'x'" in "'x' is
// not a valid date".
std::string Quoted(std::string_view text) {
  std::string r = "'";
  r.append(text);
  r += '\'';
  return r;
}

// Holds the fields of a moment that has been split once, so each format letter reads a field
// instead of decoding the TDateTime again. DayOfWeek serves as a 1-based index into the seven day
// names.
struct TDecodedDateTime {
  int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Writes the decimal digits of Value, padded with leading zeros up to MinDigits. For example, 7
// with 2 gives "07", and 2024 with 2 stays "2024". A MinDigits of 0 or 1 adds no padding.
void AppendNumber(std::string& r, int value, int minDigits) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const int len = static_cast<int>(res.ptr - buf);
  if (len < minDigits) r.append(minDigits - len, '0');
  r.append(buf, res.ptr);
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view what) {
  if (s.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (UpperAscii(s[pos + i]) != UpperAscii(what[i])) return false;
  return true;
}

// Expands one pattern into R. Each letter is read as a run of that letter in either case, so
// "yyyy" and "YYYY" behave alike. Level counts nested expansions of the settings' own formats
// (ddddd, dddddd, t, tt, c). At level 2 these expand to nothing, which stops a settings format
// that names itself.
void AppendDateTimeFormat(std::string& r, std::string_view fmt, const TDecodedDateTime& dt, const TFormatSettings& fs,
                          int level) {
  char lastToken = ' ';
  size_t i = 0;
  const size_t n = fmt.size();
  // The length of the run of the letter at Pos, upper and lower case alike.
  auto runLength = [&](size_t pos) {
    const char u = UpperAscii(fmt[pos]);
    size_t j = pos;
    while (j < n && UpperAscii(fmt[j]) == u) ++j;
    return static_cast<int>(j - pos);
  };
  while (i < n) {
    const char c = fmt[i];
    char token = UpperAscii(c);
    // Only letters update lastToken. In "hh:mm" the colon leaves H in place, so "mm" reads as
    // minutes. Quoted text is skipped whole below and never updates it either.
    if (IsAsciiLetter(c)) {
      if (token == 'M' && lastToken == 'H') token = 'N';  // "m" right after an hour is the minute
      lastToken = token;
    }
    switch (token) {
      case 'Y': {
        const int count = runLength(i);
        i += count;
        // One or two y give the last two digits (2024 gives "24", 2005 gives "05"); three or more
        // give the year padded to four digits.
        if (count <= 2)
          AppendNumber(r, dt.Year % 100, 2);
        else
          AppendNumber(r, dt.Year, 4);
        break;
      }
      case 'M': {
        const int count = runLength(i);
        i += count;
        // The clamp lets a month outside 1-12 still pick a name instead of indexing past the
        // arrays; the numeric forms print the unclamped month.
        const int m = std::clamp(dt.Month, 1, 12) - 1;
        // February gives "2" for "M" and "02" for "MM"; "MMM" gives the short name and four or
        // more letters give the long name.
        if (count <= 2)
          AppendNumber(r, dt.Month, count);
        else if (count == 3)
          r += fs.ShortMonthNames[m];
        else
          r += fs.LongMonthNames[m];
        break;
      }
      case 'N': {
        const int count = runLength(i);
        i += count;
        AppendNumber(r, dt.Min, std::min(count, 2));
        break;
      }
      case 'D': {
        const int count = runLength(i);
        i += count;
        // The same clamp guards the day names. "d" and "dd" give 9 and 09, "ddd" and "dddd" give
        // the names, "ddddd" gives the whole short date, and six or more give the long date.
        const int w = std::clamp(dt.DayOfWeek, 1, 7) - 1;
        if (count <= 2)
          AppendNumber(r, dt.Day, count);
        else if (count == 3)
          r += fs.ShortDayNames[w];
        else if (count == 4)
          r += fs.LongDayNames[w];
        else if (level < 2)
          AppendDateTimeFormat(r, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, fs, level + 1);
        break;
      }
      case 'H': {
        const int count = runLength(i);
        i += count;
        // The 12-hour clock when an am/pm marker follows before the next hour (quoted text skipped).
        bool twelve = false, inQuotes = false;
        // The first 'a' found outside quotes decides the 12-hour clock, and only if it starts
        // am/pm, a/p or ampm. For example, "h:nn am/pm" at 13:05 gives "1:05 pm", while "hh:nn"
        // gives "13:05".
        for (size_t p = i; p < n; ++p) {
          const char q = fmt[p];
          if (q == '\'' || q == '"') {
            inQuotes = !inQuotes;
          } else if (!inQuotes && (q == 'a' || q == 'A')) {
            twelve = StartsWithNoCase(fmt, p, "am/pm") || StartsWithNoCase(fmt, p, "a/p") ||
                     StartsWithNoCase(fmt, p, "ampm");
            break;
          } else if (!inQuotes && (q == 'h' || q == 'H')) {
            break;
          }
        }
        int h = dt.Hour;
        // On the 12-hour clock midnight becomes 12 and afternoon hours drop by 12, so 0:30 prints
        // as 12:30 and 12:30 stays 12.
        if (twelve) {
          if (h == 0)
            h = 12;
          else if (h > 12)
            h -= 12;
        }
        AppendNumber(r, h, std::min(count, 2));
        break;
      }
      case 'S': {
        const int count = runLength(i);
        i += count;
        AppendNumber(r, dt.Sec, std::min(count, 2));
        break;
      }
      case 'Z': {
        const int count = runLength(i);
        i += count;
        // "z" gives the milliseconds unpadded (7 gives "7"); any longer run gives three digits
        // ("007").
        AppendNumber(r, dt.MSec, count == 1 ? 1 : 3);
        break;
      }
      case 'T': {
        const int count = runLength(i);
        i += count;
        // "t" expands the short time format; "tt" and longer runs expand the long time format.
        if (level < 2) AppendDateTimeFormat(r, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, level + 1);
        break;
      }
      case 'C': {
        i += runLength(i);
        if (level < 2) {
          AppendDateTimeFormat(r, fs.ShortDateFormat, dt, fs, level + 1);
          // The time follows only when hours, minutes and seconds are not all zero, so
          // milliseconds alone leave the date without a time.
          if (dt.Hour != 0 || dt.Min != 0 || dt.Sec != 0) {
            r += ' ';
            AppendDateTimeFormat(r, fs.LongTimeFormat, dt, fs, level + 1);
          }
        }
        break;
      }
      case 'A':
        // The marker's own letters are copied, so its case is kept: "AM/PM" gives "AM" or "PM".
        // The afternoon half starts three letters in.
        if (StartsWithNoCase(fmt, i, "am/pm")) {
          r.append(fmt.substr(dt.Hour >= 12 ? i + 3 : i, 2));
          i += 5;
        } else if (StartsWithNoCase(fmt, i, "a/p")) {
          // Copies the first or the third letter of "a/p" exactly as written.
          r += fmt[dt.Hour >= 12 ? i + 2 : i];
          i += 3;
        } else if (StartsWithNoCase(fmt, i, "ampm")) {
          r += dt.Hour >= 12 ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          // An 'a' that starts no marker is copied as itself.
          r += c;
          ++i;
        }
        break;
      case '/':
        // A zero separator drops the character altogether.
        if (fs.DateSeparator != '\0') r += fs.DateSeparator;
        ++i;
        break;
      case ':':
        if (fs.TimeSeparator != '\0') r += fs.TimeSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        // A quoted run is copied without its quotes, and only the same mark closes it, so ' may
        // stand inside "...". An unclosed quote copies the rest of the pattern.
        const size_t end = fmt.find(c, i + 1);
        if (end == std::string_view::npos) {
          r.append(fmt.substr(i + 1));
          i = n;
        } else {
          r.append(fmt.substr(i + 1, end - i - 1));
          i = end + 1;
        }
        break;
      }
      default:
        r += c;
        ++i;
    }
  }
}

TDecodedDateTime Decode(TDateTime value) {
  TDecodedDateTime dt;
  DecodeDate(value, dt.Year, dt.Month, dt.Day);
  DecodeTime(value, dt.Hour, dt.Min, dt.Sec, dt.MSec);
  dt.DayOfWeek = DayOfWeek(value);
  return dt;
}

// The class library's date and time scanner: numbers may be preceded by blanks, and so may separators.
class TDateScanner {
 public:
  // FS is a view, so the text must outlive the scanner. Every Scan method shares FPos and moves it
  // forward.
  TDateScanner(std::string_view s, const TFormatSettings& fs) : FS(s), FFs(fs) {}

  // Callers check this after scanning, so any characters left over make the text invalid.
  bool AtEnd() const { return FPos >= FS.size(); }

  // The order comes from the first of y (or e), M and d in the short date format, with
  // month-day-year kept when M comes first. "yyyy-MM-dd" reads year, month, day; "dd-MM-yyyy"
  // reads day, month, year.
  bool ScanDate(TDateTime& date) {
    enum { doMDY, doDMY, doYMD } order = doMDY;
    for (char c : FFs.ShortDateFormat) {
      const char u = UpperAscii(c);
      if (u == 'E' || u == 'Y') {
        order = doYMD;
        break;
      }
      if (u == 'M') break;
      if (u == 'D') {
        order = doDMY;
        break;
      }
    }
    int n1, n2, n3, l1, l2, l3;
    // At least two numbers joined by the date separator are required; a single number is not a
    // date.
    if (!(ScanNumber(n1, l1) && ScanChar(FFs.DateSeparator) && ScanNumber(n2, l2))) return false;
    int y, m, d;
    if (ScanChar(FFs.DateSeparator)) {
      if (!ScanNumber(n3, l3)) return false;
      int yearLen;
      switch (order) {
        case doMDY:
          y = n3, yearLen = l3, m = n1, d = n2;
          break;
        case doDMY:
          y = n3, yearLen = l3, m = n2, d = n1;
          break;
        default:
          y = n1, yearLen = l1, m = n2, d = n3;
          break;
      }
      if (yearLen <= 2) {
        // Two-digit years fall in the hundred years starting TwoDigitYearCenturyWindow years ago.
        const int base = YearOf(Today()) - FFs.TwoDigitYearCenturyWindow;
        // With the current year 2040 and a window of 50, the base is 1990. "30" gives 1930, below
        // the base, so it becomes 2030; "95" gives 1995. A window of 0 never moves the year
        // forward.
        y += base / 100 * 100;
        if (FFs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
      }
    } else {
      // Two numbers give the month and day of the current year, with a year-first format reading
      // month then day, so "2-9" is the ninth of February.
      y = YearOf(Today());
      if (order == doDMY)
        d = n1, m = n2;
      else
        m = n1, d = n2;
    }
    // A trailing separator and blanks are consumed, so a date-and-time scan continues at the first
    // digit of the time.
    ScanChar(FFs.DateSeparator);
    ScanBlanks();
    return TryEncodeDate(y, m, d, date);
  }

  bool ScanTime(TDateTime& time) {
    // A marker may precede or follow the time, and the settings' string is tried before the plain
    // "AM" or "PM".
    int baseHour = -1;
    if (ScanString(FFs.TimeAMString) || ScanString("AM"))
      baseHour = 0;
    else if (ScanString(FFs.TimePMString) || ScanString("PM"))
      baseHour = 12;
    if (baseHour >= 0) ScanBlanks();
    // Missing parts default to 0, so "9" reads as 9:00:00 and "9:30" as 9:30:00. Milliseconds
    // follow the decimal separator.
    int hour, min = 0, sec = 0, msec = 0, junk;
    if (!ScanNumber(hour, junk)) return false;
    if (ScanChar(FFs.TimeSeparator)) {
      if (!ScanNumber(min, junk)) return false;
      if (ScanChar(FFs.TimeSeparator)) {
        if (!ScanNumber(sec, junk)) return false;
        if (ScanChar(FFs.DecimalSeparator) && !ScanNumber(msec, junk)) return false;
      }
    }
    if (baseHour < 0) {
      if (ScanString(FFs.TimeAMString) || ScanString("AM"))
        baseHour = 0;
      else if (ScanString(FFs.TimePMString) || ScanString("PM"))
        baseHour = 12;
    }
    // With a marker the hour must be 1-12, and 12 counts as 0. So "12 AM" is 0:00, "12:30 PM" is
    // 12:30 and "3 PM" is 15:00, while "0 PM" and "13 PM" are rejected.
    if (baseHour >= 0) {
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    ScanBlanks();
    return TryEncodeTime(hour, min, sec, msec, time);
  }

 private:
  // Only the space counts as a blank; a tab ends the skip.
  void ScanBlanks() {
    while (FPos < FS.size() && FS[FPos] == ' ') ++FPos;
  }

  // Digits as a number; like the class library's it stops taking digits once the number reaches 1000.
  bool ScanNumber(int& number, int& count) {
    ScanBlanks();
    size_t i = FPos;
    int n = 0;
    // For example, "20245" stops after "2024" and leaves the 5 unread, so that text never reads as
    // a whole date.
    while (i < FS.size() && FS[i] >= '0' && FS[i] <= '9' && n < 1000) {
      n = n * 10 + (FS[i] - '0');
      ++i;
    }
    if (i == FPos) return false;
    // Count includes leading zeros and decides whether a year is short: "05" counts 2 digits,
    // while "0005" counts 4 and stays year 5.
    count = static_cast<int>(i - FPos);
    FPos = i;
    number = n;
    return true;
  }

  bool ScanChar(char c) {
    // Blanks are skipped even when the character does not follow, so a failed test still moves
    // past them.
    ScanBlanks();
    if (FPos < FS.size() && FS[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }

  bool ScanString(std::string_view symbol) {
    if (symbol.empty()) return false;
    ScanBlanks();
    // Markers match in any letter case, so "pm" reads as PM.
    if (!StartsWithNoCase(FS, FPos, symbol)) return false;
    FPos += symbol.size();
    return true;
  }

  // Holds the text being read, the settings that give separators, order and markers, and the
  // shared read position.
  std::string_view FS;
  const TFormatSettings& FFs;
  size_t FPos = 0;
};

}  // namespace

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  // Uses the long time format, so seconds are included.
  return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
  const TDecodedDateTime dt = Decode(value);
  std::string r;
  r.reserve(format.size() + 16);
  // An empty pattern formats as "c": the date, plus the time unless it is midnight.
  AppendDateTimeFormat(r, format.empty() ? std::string_view("c") : format, dt, fs, 0);
  return r;
}

std::optional<TDateTime> TryStrToDate(std::string_view text, const TFormatSettings& fs) {
  TDateScanner scanner(text, fs);
  TDateTime date;
  // The whole text must be a date, so "2024-02-09 10:00" is rejected here.
  if (!scanner.ScanDate(date) || !scanner.AtEnd()) return std::nullopt;
  return date;
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& fs) {
  if (auto v = TryStrToDate(text, fs)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid date");
}

std::optional<TDateTime> TryStrToTime(std::string_view text, const TFormatSettings& fs) {
  TDateScanner scanner(text, fs);
  TDateTime time;
  if (!scanner.ScanTime(time) || !scanner.AtEnd()) return std::nullopt;
  return time;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& fs) {
  if (auto v = TryStrToTime(text, fs)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid time");
}

std::optional<TDateTime> TryStrToDateTime(std::string_view text, const TFormatSettings& fs) {
  TDateScanner scanner(text, fs);
  TDateTime date, time = 0;
  if (scanner.ScanDate(date)) {
    // For a negative serial the time is subtracted, since its fraction counts away from zero. Text
    // that does not start with a date is read again from its beginning as a time alone.
    if (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd())) return date >= 0 ? date + time : date - time;
  }
  return TryStrToTime(text, fs);
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs) {
  if (auto v = TryStrToDateTime(text, fs)) return *v;
  throw EConvertError(Quoted(text) + " is not a valid date and time");
}

}  // namespace kv
