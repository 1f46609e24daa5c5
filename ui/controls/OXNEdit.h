// The data-aware controls through which the user types a value: TOXNEdit (a line edit bound to a text
// property) with its amount, number and integer descendants, the masked edit, TOXNJvEdit, the spin edit,
// the calculator edit and the memo. Each is a Qt widget on the mixin of OXNDataControl.h that adds its
// value conversion and its keys.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "controls/OXNDataControl.h"

namespace kv {

// A line edit on the mixin: its text change stores (Changed), its read-only state is the edit's, and the
// Enter, arrow and "+" options of Keys act before the edit sees a key.
template <class TLink>
class TOXNLineEditBase : public QLineEdit, public TOXNFieldControl<TLink> {
 public:
  explicit TOXNLineEditBase(QWidget* parent) : QLineEdit(parent), TOXNFieldControl<TLink>(this) {
    this->InitDataLink();
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { this->Entry([this] { Changed(); }); });
  }
  bool GetReadOnly() override { return isReadOnly(); }
  void SetReadOnly(bool value) override { setReadOnly(value); }

  TOXNKeyOptions Keys;
  TOXNNotifyEvent OnDataChange;

 protected:
  // The text changed (by the user or a load): the update bracket, StoreValue, OnDataChange.
  virtual void Changed() {
    this->RunStore([this] {
      if (OnDataChange) OnDataChange(this);
    });
  }
  TCaret Caret() const { return {cursorPosition(), static_cast<int>(text().size()), hasSelectedText()}; }
  virtual bool KeyDown(QKeyEvent* event) { return this->HandleEditKeys(event, Keys, Caret()); }
  void keyPressEvent(QKeyEvent* event) override {
    bool used = false;
    this->Entry([&] { used = KeyDown(event); });
    if (!used) QLineEdit::keyPressEvent(event);
  }
};

// A text property as the edit's text (empty without a current node).
class TOXNEdit : public TOXNLineEditBase<OXNFieldDataLink> {
 public:
  explicit TOXNEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
  // The auto-complete options the node editor gives the hook it attaches.
  bool OXNAutoCompleteAutoAdd = true;
  bool OXNAutoCompleteIgnoreCase = true;
  bool OXNAutoCompleteMidStringFilter = false;
  bool OXNAutoCompleteShowPopup = false;
};

// An amount (Currency, four decimals stored). Text that is not a number: the warning "Błędny format
// liczby, proszę poprawić." and the property keeps its amount.
class TOXNCurrencyEdit : public TOXNEdit {
 public:
  explicit TOXNCurrencyEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
  // Entering the control selects the decimals.
  bool AutoFocusAfterDecimal = false;

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

// A Double; an empty text stores nothing; 0 shown without a current node.
class TOXNNumericEdit : public TOXNEdit {
 public:
  explicit TOXNNumericEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
};

// An Integer; an empty text stores nothing; without a current node the number stays.
class TOXNIntegerEdit : public TOXNEdit {
 public:
  explicit TOXNIntegerEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
};

// A text through an input mask (QLineEdit's mask syntax); stored with the mask's literals. Leaving it with
// input the mask does not accept: the warning "Wprowadzony tekst ma nieprawidłowy format, proszę
// poprawić.". A mask with nothing typed into it stores the empty text and is no such input. Loads and
// stores without testing for a property name.
class TOXNMaskEdit : public TOXNLineEditBase<OXNFieldDataLink> {
 public:
  explicit TOXNMaskEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
  // A mask is set and the text holds only its literals (nothing typed).
  bool NothingTyped() const;

 protected:
  bool HasPropName() override { return true; }
  void Changed() override { RunStore(); }
  void focusOutEvent(QFocusEvent* event) override;
};

// The plain edit of the second family: a text property, ReturnIsTab only.
class TOXNJvEdit : public TOXNLineEditBase<OXNFieldDataLink> {
 public:
  explicit TOXNJvEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;

 protected:
  void Changed() override { RunStore(); }
  bool KeyDown(QKeyEvent* event) override { return ReturnAsTab(event, Keys.ReturnIsTab); }
};

// A number through text: shown as the property's number, stored as text in the program's number format
// converted to the property's type.
class TOXNCalcEdit : public TOXNLineEditBase<OXNFieldDataLink> {
 public:
  explicit TOXNCalcEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;

 protected:
  bool HasPropName() override { return true; }
  void Changed() override { RunStore(); }
  bool KeyDown(QKeyEvent* event) override { return ReturnAsTab(event, Keys.ReturnIsTab); }
};

// An Integer in a spin box. Text it cannot read stores nothing; leaving the control with such text warns
// ("Błędny format liczby, proszę poprawić.") and shows the property's value again.
class TOXNSpinEdit : public QSpinBox, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNSpinEdit(QWidget* parent = nullptr);
  bool GetReadOnly() override { return isReadOnly(); }
  void SetReadOnly(bool value) override { setReadOnly(value); }
  void LoadValue() override;
  void StoreValue() override;
  // The spin box's text line.
  QLineEdit* TextEdit() const { return lineEdit(); }
  bool OXNCloseOnReturn = false;
  // Fired after each stored value, outside the updating bracket.
  TOXNNotifyEvent OnValueChanged;

 protected:
  bool HasPropName() override { return true; }
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Changed();
  bool Readable() const;
  // The text reads as the value the bound node holds (nothing to store).
  bool HeldByNode();
};

// A long text (lines joined by line breaks). A load leaves the memo with the link's read-only state.
class TOXNMemo : public QPlainTextEdit, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNMemo(QWidget* parent = nullptr);
  bool GetReadOnly() override { return isReadOnly(); }
  void SetReadOnly(bool value) override { setReadOnly(value); }
  void LoadValue() override;
  void StoreValue() override;
};

}  // namespace kv
