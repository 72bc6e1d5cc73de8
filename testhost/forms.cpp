// Forms: controls and their properties, and the modal run of a form with
// the test's script of user actions.
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/forms.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

// Property numbers of a control's numbers and texts maps, as this file reads and writes them;
// kButtonKind is compared with a control's kind, not used as a property.
const int32_t kValue = 0;
const int32_t kCheckBox = 2;
const int32_t kBoundsOn = 3;
const int32_t kLowerBound = 4;
const int32_t kUpperBound = 5;
const int32_t kEnabled = 7;
const int32_t kButtonKind = 16;
// The command a callback posts to be called back with event 4.
const int32_t kPostCommand = 4;

// Codes handed to the library's callback in FormEvent::code; the id beside each is a control id,
// 0, or the last pressed button.
enum FormEventCode : int32_t {
  kValueChanged = 0,
  kButtonPressed = 2,
  kPostedCommand = 4,
  kResumed = 5
};

// Per-process form state: the records of every form made since the last reset, the queue of
// scripts waiting for the next shown forms, and the knob that fails zelFORMCreate.
struct FormState {
  std::vector<std::unique_ptr<Form>> forms;
  std::deque<FormScript> scripts;
  FailKnob createFail;
};

FormState& formState() {
  return processState<FormState>();
}

// Registered with the state hooks below, so every host reset drops the records, any scripts still
// queued and the create knob.
void resetFormState() {
  FormState& s = formState();
  s.forms.clear();
  s.scripts.clear();
  s.createFail = FailKnob();
}

// A script queued but never taken by zelFORMShowModalServ is reported as a problem;
// dropUnusedFormScripts clears the queue so that it is not.
void collectFormProblems(std::vector<std::string>* problems) {
  size_t unused = formState().scripts.size();
  if (unused) {
    problems->push_back("host: " + std::to_string(unused) +
                        " form script(s) never used by a shown form");
  }
}

[[maybe_unused]] const bool kRegistered =
    registerStateHooks(&resetFormState, &collectFormProblems);

// Turns a stored double into an int32 by truncation toward zero, with NaN as 0 and out-of-range
// values clamped: 2.9 gives 2, -2.9 gives -2, 3e9 gives INT32_MAX.
int32_t truncated(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Map key of a lent text: key(12, 0) is "(12, 0)".
std::string key(int32_t id, int32_t property) {
  return "(" + std::to_string(id) + ", " + std::to_string(property) + ")";
}

// The host object of a form: the record lives on in the form state, the
// lent texts go with the object.
class FormObject : public HostObject {
 public:
  explicit FormObject(Form* form) : HostObject("form"), form_(form) {}
  // The record outlives the object in FormState::forms, so a modal run still holding form_ sees
  // this flag after a callback deletes the form's handle.
  ~FormObject() override { form_->deleted = true; }

  Form* form() { return form_; }

  // Linear search by id; a missing control is a host fault naming the service, and callers then
  // return 0 or null.
  FormControl* control(int32_t id, const char* service) {
    for (FormControl& c : form_->controls)
      if (c.id == id) return &c;
    hostFault(std::string(service) + ": the form has no control " + std::to_string(id));
    return nullptr;
  }

  // Ints and doubles share one map of doubles, so getInt after setDouble(2.7) reads 2 through
  // truncated.
  int32_t setInt(int32_t id, int32_t property, int32_t value) override {
    FormControl* c = control(id, "zelSetObjectInt");
    if (!c) return 0;
    c->numbers[property] = value;
    return 1;
  }

  int32_t setDouble(int32_t id, int32_t property, double value) override {
    FormControl* c = control(id, "zelSetObjectDouble");
    if (!c) return 0;
    c->numbers[property] = value;
    return 1;
  }

  int32_t setStr(int32_t id, int32_t property, const char* text) override {
    FormControl* c = control(id, "zelSetObjectStr");
    if (!c) return 0;
    storeText(c, property, text);
    return 1;
  }

  int32_t getInt(int32_t id, int32_t property) override {
    FormControl* c = control(id, "zelGetObjectInt");
    return c ? c->intValue(property) : 0;
  }

  int32_t getDoubleP(int32_t id, int32_t property, double* value) override {
    FormControl* c = control(id, "zelGetObjectDoubleP");
    if (!c) return 0;
    if (!value) {
      hostFault("zelGetObjectDoubleP: no double to write");
      return 0;
    }
    *value = c->number(property);
    return 1;
  }

  // Returns the copy lent by the last storeText for that control and property, or null when none
  // was stored; the pointer stays valid until the next store of the same key or the object's
  // deletion.
  const char* getStr(int32_t id, int32_t property) override {
    FormControl* c = control(id, "zelGetObjectStr");
    if (!c) return nullptr;
    auto it = lent_.find(key(id, property));
    return it == lent_.end() ? nullptr : it->second.get();
  }

  // Only command 4 with both arguments 0 is taken, and only while the form is shown; it just
  // counts, and ModalRun::deliver calls back once per count.
  int32_t commandEx(int32_t command, int32_t a, int32_t b) override {
    if (command != kPostCommand || a != 0 || b != 0)
      return refuse("zelCommandObjectEx", "command " + std::to_string(command));
    if (!showing) {
      hostFault("zelCommandObjectEx: a command posted to a form that is not shown");
      return 0;
    }
    ++posted;
    return 1;
  }

  // A text property as the user or the library sets it; the old lent block
  // goes, so a pointer kept beyond the change reads freed memory.
  void storeText(FormControl* c, int32_t property, const char* text) {
    // The old lent copy is erased before anything else, so a null text leaves neither a text nor a
    // lent copy.
    std::string k = key(c->id, property);
    lent_.erase(k);
    if (!text) {
      c->texts.erase(property);
      return;
    }
    c->texts[property] = text;
    size_t n = std::strlen(text);
    std::unique_ptr<char[]> copy(new char[n + 1]);
    std::memcpy(copy.get(), text, n + 1);
    lent_[k] = std::move(copy);
  }

  bool showing = false;
  int32_t posted = 0;

 private:
  Form* form_;
  std::map<std::string, std::unique_ptr<char[]>> lent_;
};

FormObject* formObject(ZelObject handle, const char* service) {
  return findObjectAs<FormObject>(handle, service);
}

// One modal run of a form.
class ModalRun {
 public:
  ModalRun(ZelObject handle, FormObject* object, ZelFormCallback callback)
      : handle_(handle), object_(object), form_(object->form()), callback_(callback) {}

  // Steps run in order until Ok (result 1) or Cancel (0); a bad Press is faulted but the run goes
  // on with the next step, while a deletion of the form ends it with 0.
  int32_t run(const FormScript& script) {
    if (script.initialValueChange && !deliver(kValueChanged, 0, script)) return 0;
    for (const FormScript::Step& step : script.steps) {
      if (form_->deleted) {
        hostFault("zelFORMShowModalServ: the form was deleted while it was shown");
        return 0;
      }
      switch (step.kind) {
        // Steps after Ok or Cancel are never run.
        case FormScript::Step::Ok: return 1;
        case FormScript::Step::Cancel: return 0;
        case FormScript::Step::Check:
          if (step.check) step.check(*form_);
          break;
        case FormScript::Step::Press: {
          const FormControl* c = form_->control(step.id);
          if (!c || c->kind != kButtonKind) {
            hostFault("form script: control " + std::to_string(step.id) +
                      " is not a button");
            break;
          }
          if (!c->enabled()) {
            hostFault("form script: button " + std::to_string(step.id) + " is disabled");
            break;
          }
          // Remembered for Resume steps and for the auto-resume after posted commands.
          lastButton_ = step.id;
          if (!deliver(kButtonPressed, step.id, script)) return 0;
          break;
        }
        case FormScript::Step::Resume:
          if (!deliver(kResumed, lastButton_, script)) return 0;
          break;
        // Set, SetDouble, SetText and SetCheck all land here; a change the user could not make
        // delivers no event.
        default:
          if (userInput(step) && !deliver(kValueChanged, step.id, script)) return 0;
          break;
      }
    }
    hostFault("form script ended without ok or cancel");
    return 0;
  }

 private:
  // The user's change of a control; false when the user could not make it.
  bool userInput(const FormScript::Step& step) {
    FormControl* c = nullptr;
    for (FormControl& x : form_->controls)
      if (x.id == step.id) c = &x;
    if (!c) {
      hostFault("form script: the form has no control " + std::to_string(step.id));
      return false;
    }
    if (!c->enabled()) {
      hostFault("form script: control " + std::to_string(step.id) + " is disabled");
      return false;
    }
    switch (step.kind) {
      case FormScript::Step::SetText:
        object_->storeText(c, kValue, step.text.c_str());
        break;
      case FormScript::Step::SetCheck:
        // Any nonzero value checks the box; the value property is left as it was.
        c->numbers[kCheckBox] = step.value != 0 ? 1 : 0;
        break;
      default: {
        double v = step.value;
        // Clamping applies only when the bounds property is exactly 1 and each bound is present:
        // lower 1, upper 10 and a value of 15 store 10; with no upper bound 15 stays.
        if (c->intValue(kBoundsOn) == 1) {
          if (c->hasNumber(kLowerBound) && v < c->number(kLowerBound)) v = c->number(kLowerBound);
          if (c->hasNumber(kUpperBound) && v > c->number(kUpperBound)) v = c->number(kUpperBound);
        }
        c->numbers[kValue] = v;
        break;
      }
    }
    return true;
  }

  // Hands one event to the callback, then the commands it posted; false
  // when the form went away meanwhile.
  bool deliver(int32_t code, int32_t id, const FormScript& script) {
    call(code, id);
    // Commands posted by the callbacks called here raise posted again and are drained by this same
    // loop, each followed by a resume event when the script asks; the loop stops as soon as the
    // form is deleted.
    while (!form_->deleted && object_->posted > 0) {
      --object_->posted;
      call(kPostedCommand, 0);
      if (script.autoResume && !form_->deleted) call(kResumed, lastButton_);
    }
    if (form_->deleted) {
      hostFault("zelFORMShowModalServ: the form was deleted while it was shown");
      return false;
    }
    return true;
  }

  void call(int32_t code, int32_t id) {
    FormEvent ev{code, id};
    // The event is recorded before the callback runs, so delivered keeps the order even when the
    // callback deletes the form.
    form_->delivered.push_back(ev);
    logCall(hostEvent("form-callback"), nullptr, nullptr, code, id);
    callback_(handle_, &ev);
  }

  ZelObject handle_;
  FormObject* object_;
  Form* form_;
  ZelFormCallback callback_;
  int32_t lastButton_ = 0;
};

}  // namespace

// ---- records and scripts --------------------------------------------------------

int32_t FormControl::intValue(int32_t property) const { return truncated(number(property)); }

double FormControl::number(int32_t property) const {
  auto it = numbers.find(property);
  return it == numbers.end() ? 0.0 : it->second;
}

bool FormControl::hasNumber(int32_t property) const { return numbers.count(property) != 0; }

bool FormControl::hasText(int32_t property) const { return texts.count(property) != 0; }

std::string FormControl::text(int32_t property) const {
  auto it = texts.find(property);
  return it == texts.end() ? std::string() : it->second;
}

// A control without the enabled property counts as enabled; only a value that truncates to 0
// disables it.
bool FormControl::enabled() const { return !hasNumber(kEnabled) || intValue(kEnabled) != 0; }

bool FormControl::checked() const { return intValue(kCheckBox) != 0; }

const FormControl* Form::control(int32_t id) const {
  for (const FormControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Ids of the controls on one tab, in the order they were added.
std::vector<int32_t> Form::controlIds(int32_t tab) const {
  std::vector<int32_t> ids;
  for (const FormControl& c : controls)
    if (c.tab == tab) ids.push_back(c.id);
  return ids;
}

namespace {

// Appends one step and returns the script so that calls chain: script.setText(3,
// "a").press(5).ok().
FormScript& add(FormScript* s, FormScript::Step::Kind kind, int32_t id, double value = 0.0,
                const std::string& text = std::string()) {
  FormScript::Step step;
  step.kind = kind;
  step.id = id;
  step.value = value;
  step.text = text;
  s->steps.push_back(std::move(step));
  return *s;
}

}  // namespace

FormScript& FormScript::set(int32_t id, int32_t value) { return add(this, Step::Set, id, value); }
FormScript& FormScript::setDouble(int32_t id, double value) {
  return add(this, Step::SetDouble, id, value);
}
FormScript& FormScript::setText(int32_t id, const std::string& text) {
  return add(this, Step::SetText, id, 0.0, text);
}
FormScript& FormScript::setCheck(int32_t id, bool on) {
  return add(this, Step::SetCheck, id, on ? 1.0 : 0.0);
}
FormScript& FormScript::press(int32_t id) { return add(this, Step::Press, id); }
FormScript& FormScript::resume() { return add(this, Step::Resume, 0); }
// The check function is moved into the step just added, since add builds steps without one.
FormScript& FormScript::check(std::function<void(const Form&)> fn) {
  add(this, Step::Check, 0);
  steps.back().check = std::move(fn);
  return *this;
}
FormScript& FormScript::ok() { return add(this, Step::Ok, 0); }
FormScript& FormScript::cancel() { return add(this, Step::Cancel, 0); }
FormScript& FormScript::sendInitialValueChange(bool on) {
  initialValueChange = on;
  return *this;
}
FormScript& FormScript::resumeAfterPosted(bool on) {
  autoResume = on;
  return *this;
}

// Scripts form a queue: each zelFORMShowModalServ takes the oldest one, whichever form is shown.
void scriptNextForm(const FormScript& script) { formState().scripts.push_back(script); }

size_t dropUnusedFormScripts() {
  const size_t unused = formState().scripts.size();
  formState().scripts.clear();
  return unused;
}

// The knob is read by zelFORMCreate through fires(), before anything is made, so a failed create
// leaves no record.
void failFormCreate(int32_t nth) { formState().createFail = FailKnob{nth == 0, nth}; }

std::vector<const Form*> forms() {
  std::vector<const Form*> out;
  for (const auto& f : formState().forms) out.push_back(f.get());
  return out;
}

const Form* lastForm() {
  const auto& f = formState().forms;
  return f.empty() ? nullptr : f.back().get();
}

// A null handle never matches, so records whose object was not made cannot be found by it.
const Form* formOf(ZelObject handle) {
  for (const auto& f : formState().forms)
    if (f->handle == handle && handle) return f.get();
  return nullptr;
}

}  // namespace testhost

using namespace testhost;

extern "C" ZelObject ZELCALL zelFORMCreate(int32_t a, int32_t b, int32_t c, const char* caption) {
  return serviceBody<ZelObject>(nullptr, [&]() -> ZelObject {
    Event e = serviceCall(kSvc_zelFORMCreate);
    logCall(e, caption, nullptr, a, b, c);
    // The knob is consulted before the record is made, so a failed create makes neither record nor
    // object.
    if (formState().createFail.fires()) return nullptr;
    std::unique_ptr<Form> form(new Form);
    form->args[0] = a;
    form->args[1] = b;
    form->args[2] = c;
    if (caption) form->caption = caption;
    // The record is kept in FormState before its object is added; its address stays put in the
    // unique_ptr, so the FormObject's pointer survives the vector growing.
    Form* raw = form.get();
    formState().forms.push_back(std::move(form));
    raw->handle = addObject(std::unique_ptr<HostObject>(new FormObject(raw)), serviceOf(e));
    return raw->handle;
  });
}

extern "C" int32_t ZELCALL zelFORMHelpButton(ZelObject form, int32_t kind, const char* file,
                                             const char* topic) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelFORMHelpButton);
    logCall(e, file, nullptr, kind, 0, 0);
    FormObject* f = formObject(form, serviceOf(e));
    if (!f) return 0;
    FormHelpButton button;
    button.kind = kind;
    if (file) button.file = file;
    if (topic) button.topic = topic;
    // Help buttons are appended as given; repeats are kept.
    f->form()->helpButtons.push_back(button);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelFORMAddTab(ZelObject form, int32_t tab, const char* caption) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelFORMAddTab);
    logCall(e, caption, nullptr, tab, 0, 0);
    FormObject* f = formObject(form, serviceOf(e));
    if (!f) return 0;
    // Tab numbers are unique within a form; a repeat is a service fault and adds nothing.
    for (const FormTab& t : f->form()->tabs) {
      if (t.number == tab) {
        serviceFault(e, "tab " + std::to_string(tab) + " exists");
        return 0;
      }
    }
    FormTab t;
    t.number = tab;
    if (caption) t.caption = caption;
    f->form()->tabs.push_back(t);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelFORMAddEdit(ZelObject form, int32_t tab, int32_t id, int32_t kind,
                                          const char* caption, int32_t width) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelFORMAddEdit);
    logCall(e, caption, nullptr, id, kind, width);
    FormObject* f = formObject(form, serviceOf(e));
    if (!f) return 0;
    Form* r = f->form();
    bool tabKnown = false;
    // A control's tab must have been added first, and its id must be unique over the whole form,
    // not just its tab.
    for (const FormTab& t : r->tabs) tabKnown = tabKnown || t.number == tab;
    if (!tabKnown) {
      serviceFault(e, "control " + std::to_string(id) + " on tab " +
                std::to_string(tab) + ", which was not added");
      return 0;
    }
    if (r->control(id)) {
      serviceFault(e, "control " + std::to_string(id) + " exists");
      return 0;
    }
    FormControl c;
    c.id = id;
    c.tab = tab;
    c.kind = kind;
    c.width = width;
    if (caption) c.caption = caption;
    r->controls.push_back(c);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelFORMShowModalServ(ZelObject form, ZelFormCallback callback) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelFORMShowModalServ);
    FormObject* f = formObject(form, serviceOf(e));
    int32_t result = 0;
    // An unknown handle returns 0 with no further fault here.
    if (!f) {
    } else if (!callback) {
      serviceFault(e, "no callback");
    } else if (f->showing) {
      serviceFault(e, "the form is shown already");
    } else if (formState().scripts.empty()) {
      serviceFault(e, "no script for the form (closed with Cancel)");
      ++f->form()->shows;
      f->form()->result = 0;
    } else {
      // The script is copied and taken off the queue before the run, so scripts queued by
      // callbacks during the run go to later shows.
      FormScript script = formState().scripts.front();
      formState().scripts.pop_front();
      Form* record = f->form();
      ++record->shows;
      // Set for the run so that commandEx accepts posted commands and a nested show of the same
      // form is refused.
      f->showing = true;
      ModalRun run(form, f, callback);
      result = run.run(script);
      // When a callback deleted the form, f is already freed; only the record, still kept in
      // FormState, may be touched.
      if (!record->deleted) {
        f->showing = false;
        f->posted = 0;
      }
      record->result = result;
    }
    logCall(e, nullptr, nullptr, result, 0, 0);
    return result;
  });
}
