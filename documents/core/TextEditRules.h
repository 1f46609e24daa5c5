// The rules of the rich-text editor that need no display: the status texts (caret position, size), the
// window caption, the undo and redo hints, which link addresses it opens (http, https and mailto only),
// how a file's bytes become the editor's content (HTML as rich text, RTF as its plain text, anything else
// as plain text) and how the content is written back (plain text to ".txt", HTML otherwise).
// TTextEditForm (documents/TextEditFrm.h) applies them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// "Linia: %3d  Kolumna: %3d" (both counted from 1).
std::string CaretStatusText(int line, int column);
// "Rozmiar: " + characters / 1024 to two decimals (halves away from zero) + " KB".
std::string SizeStatusText(int64_t characters);
// "<prefix> (<file name>)" with a prefix, else the file name.
std::string TextEditCaption(std::string_view prefix, std::string_view fileName);

// The kinds of the last undoable action and the hints "Cofnij ..." / "Ponów ...".
enum class TUndoKind : uint8_t { ukUnknown, ukTyping, ukDelete, ukDragDrop, ukCut, ukPaste };
std::string UndoHint(bool redo, TUndoKind kind);

// Links open only with these schemes; anything else (file, javascript, program paths) is not opened.
bool LinkMayBeOpened(std::string_view address);

// What a file's bytes are: an RTF document ("{\rtf"), an HTML document, or plain text.
enum class TTextFileKind : uint8_t { tfPlain, tfRtf, tfHtml };
TTextFileKind TextFileKind(std::string_view fileName, std::string_view bytes);
// Files written as plain text: ".txt" (any case).
bool WritesPlainText(std::string_view fileName);
// An RTF file is never overwritten with the editor's HTML: saving asks for a new name.
bool SaveNeedsNewName(std::string_view fileName);

inline constexpr const char* kSaveFileError = "Wystąpił błąd podczas zapisywania pliku.";
inline constexpr const char* kCloseCaption = "Zamykanie dokumentu";
inline constexpr const char* kCloseNewText = "Czy zapisać nowy dokument przed zamknięciem?";
inline constexpr const char* kCloseChangedText = "Dokument został zmieniony, czy zapisać zmiany przed zamknięciem?";

}  // namespace kv
