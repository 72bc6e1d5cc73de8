#pragma once
// The stand-in host's forms: setup dialogs that a library builds with the
// form services and shows modally, with a script of the user's actions
// standing in for the user. Reset with the host at every test.
//
// Building. zelFORMCreate(a, b, c, caption) makes a form (a host object of
// kind "form"; 0 while failFormCreate fires). zelFORMAddTab(form, n,
// caption) adds tab n; zelFORMAddEdit(form, tab, id, kind, caption, width)
// adds control id to an existing tab (a second control with the same id, or
// an unknown tab, is a host fault); zelFORMHelpButton(form, kind, file,
// topic) records a help button. Each is logged as an event of its name
// (text = caption or file, n1.. = the numbers).
//
// Properties, through the generic object services with (form, id, property):
// every numeric property is kept as set (zelSetObjectInt and
// zelSetObjectDouble store the number; 0 is the value, 2 the check box,
// 3 = 1 switches the bounds 4 (lower) and 5 (upper) on, 7 = 0 disables; the
// others are kept without meaning). Programmatic sets never clamp and never
// call the form's callback. zelGetObjectInt answers the number truncated
// toward zero (0 when never set); zelGetObjectDoubleP writes it. Text
// properties (zelSetObjectStr: 0 the text value, 1 a combo's LF-separated
// items) are copied; zelGetObjectStr lends the text, valid until that
// property is set again or the form is deleted, and null only for a property
// never set (a null text sets it back to that). A control id the form does
// not have is a host fault.
//
// Showing. zelFORMShowModalServ(form, callback) runs the script attached
// with scriptNextForm (the oldest one not yet used), one step at a time,
// handing each event to callback(form, &event):
//   set / setDouble / setText / setCheck: the user changes the control (a
//     value is clamped to the bounds while property 3 is 1; a disabled
//     control cannot be changed: a host fault), then event {0, id};
//   press(id): a button (kind 16) is pressed: event {2, id};
//   resume(): the dialog comes back: event {5, the last pressed button};
//   check(fn): fn(form) between steps, for assertions;
//   ok() / cancel(): the dialog closes; the service answers 1 / 0.
// zelCommandObjectEx(form, 4, 0, 0) posts a command during a callback:
// after the callback returns, each posted command arrives as event {4, 0},
// followed (unless resumeAfterPosted(false)) by {5, the last pressed
// button}, which stands for the user coming back to the dialog. With
// sendInitialValueChange() the dialog sends {0, 0} before the first step. A
// show without a script, or a script that ends without ok or cancel, closes
// with Cancel and is a host fault; so is a script never used by the end of
// the test. Every event handed to the callback is logged as "form-callback"
// (n1 = event, n2 = control id) and kept in the form's record; the show
// logs "zelFORMShowModalServ" with n1 = its answer when it returns.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostapi/records.h"

namespace testhost {

struct FormControl {
  int32_t id = 0;
  int32_t tab = 0;
  int32_t kind = 0;
  int32_t width = 0;
  std::string caption;
  std::map<int32_t, double> numbers;     // numeric properties as set
  std::map<int32_t, std::string> texts;  // text properties as set

  // Numeric property (0 when never set), truncated toward zero.
  int32_t intValue(int32_t property = 0) const;
  double number(int32_t property = 0) const;
  bool hasNumber(int32_t property) const;
  // Text property; hasText false when never set.
  bool hasText(int32_t property = 0) const;
  std::string text(int32_t property = 0) const;
  bool enabled() const;  // property 7: on unless set to 0
  bool checked() const;  // property 2 != 0
};

struct FormTab {
  int32_t number = 0;
  std::string caption;
};

struct FormHelpButton {
  int32_t kind = 0;
  std::string file;
  std::string topic;
};

// A form as the library built it; kept for the test after the form is
// deleted.
struct Form {
  ZelObject handle = nullptr;
  int32_t args[3] = {0, 0, 0};  // the first three arguments of zelFORMCreate
  std::string caption;
  std::vector<FormTab> tabs;
  std::vector<FormControl> controls;  // in creation order
  std::vector<FormHelpButton> helpButtons;
  std::vector<FormEvent> delivered;   // events handed to the callback
  int32_t shows = 0;                  // calls of zelFORMShowModalServ
  int32_t result = -1;                // answer of the last show
  bool deleted = false;

  const FormControl* control(int32_t id) const;  // null when there is none
  // Ids of the tab's controls in creation order.
  std::vector<int32_t> controlIds(int32_t tab) const;
};

class FormScript {
 public:
  struct Step {
    enum Kind { Set, SetDouble, SetText, SetCheck, Press, Resume, Check, Ok, Cancel };
    Kind kind = Ok;
    int32_t id = 0;
    double value = 0.0;
    std::string text;
    std::function<void(const Form&)> check;
  };

  FormScript& set(int32_t id, int32_t value);
  FormScript& setDouble(int32_t id, double value);
  FormScript& setText(int32_t id, const std::string& text);
  FormScript& setCheck(int32_t id, bool on);
  FormScript& press(int32_t id);
  FormScript& resume();
  FormScript& check(std::function<void(const Form&)> fn);
  FormScript& ok();
  FormScript& cancel();
  FormScript& sendInitialValueChange(bool on = true);
  FormScript& resumeAfterPosted(bool on);

  std::vector<Step> steps;
  bool initialValueChange = false;
  bool autoResume = true;
};

// Attaches the script to the next form shown.
void scriptNextForm(const FormScript& script);
// Drops the scripts no form took (a setup that ended before its dialog);
// returns how many.
size_t dropUnusedFormScripts();
// zelFORMCreate answers 0: every call (nth 0) or only the nth call from now.
void failFormCreate(int32_t nth = 0);
// Every form made since the host's reset, oldest first, deleted ones too.
std::vector<const Form*> forms();
const Form* lastForm();                 // null before the first one
const Form* formOf(ZelObject handle);   // null for a handle of no form

}  // namespace testhost
