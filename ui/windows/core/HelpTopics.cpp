// The help contexts and their pages (HelpTopics.h).
#include "windows/core/HelpTopics.h"

namespace kv {

// A function-local static is built on the first call and shared afterwards; the index must stay
// first because HelpPageFile falls back to front().
const std::vector<THelpTopic>& HelpTopics() {
  static const std::vector<THelpTopic> topics = {
      {kHelpIndex, "index.html", "Pomoc programu Kalvor PIT"},
      {kHelpMainWindow, "okno_glowne.html", "Okno główne programu"},
      {kHelpFormWindow, "formularz.html", "Wypełnianie zeznania w oknie formularza"},
      {kHelpPrinting, "drukowanie.html", "Drukowanie zeznania"},
      {kHelpSending, "wysylanie.html", "Wysyłanie zeznania przez e-Deklaracje"},
      {12, "edycja_danych.html", "Okna edycji danych"},
      {15, "lista_wyboru.html", "Wybór z listy"},
      {17, "podglad_wydruku.html", "Podgląd wydruku"},
      {101, "dane_firmy.html", "Dane firmy"},
      {108, "zadania.html", "Zadania"},
      {138, "pojazdy.html", "Pojazdy i ich przebiegi"},
      {200, "konfiguracja.html", "Konfiguracja programu"},
  };
  return topics;
}

std::string HelpPageFile(int helpContext) {
  // A linear search by context: the first topic whose Context matches wins, e.g. 138 gives
  // "help/pojazdy.html".
  for (const THelpTopic& topic : HelpTopics())
    if (topic.Context == helpContext) return std::string("help/") + topic.Page;
  // Any unlisted context, such as 7 or -1, gives "help/index.html".
  return std::string("help/") + HelpTopics().front().Page;
}

}  // namespace kv
