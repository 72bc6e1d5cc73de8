#pragma once
// Function providers: the ids of the five inter-block functions that every
// model library registers with the host by name at load. Five process-wide
// objects (0G..4G) receive the ids; every block object holds five more
// (0L..4L) that copy them when the block is built.
//
// A provider can also remember that the library registered as the provider
// of its function (state 2) or subscribed to it; releasing undoes that with
// the host. Nothing registers or subscribes, so at run time the release
// steps never reach the host.

class zelbmodFunction {
 public:
  zelbmodFunction() = default;
  virtual ~zelbmodFunction();  // the release steps
  zelbmodFunction(const zelbmodFunction&) = delete;
  zelbmodFunction& operator=(const zelbmodFunction&) = delete;

  // State 2: unregister the provider with the host, back to state 1.
  void Unregister();
  // Subscribed: unsubscribe with the host, subscribed back to 0.
  void Unsubscribe();
  // Unregister, then Unsubscribe.
  void Release();
  // Release, then hold the given id (state 1).
  void AssignId(int newId);

  int id = 0;          // registered function id; 0 until assigned
  int state = 0;       // 0 no id, 1 id held, 2 registered as provider
  int subscribed = 0;  // non-zero while subscribed to the provider
};

// One class per function and holder, in registration order:
// 0 IsFuncSource, 1 AcceptFunction, 2 AcceptParameter,
// 3 IsParameterTransferredWithFunc, 4 CheckParamTransfer.
class zelbmodFunction0G : public zelbmodFunction {};
class zelbmodFunction1G : public zelbmodFunction {};
class zelbmodFunction2G : public zelbmodFunction {};
class zelbmodFunction3G : public zelbmodFunction {};
class zelbmodFunction4G : public zelbmodFunction {};
class zelbmodFunction0L : public zelbmodFunction {};
class zelbmodFunction1L : public zelbmodFunction {};
class zelbmodFunction2L : public zelbmodFunction {};
class zelbmodFunction3L : public zelbmodFunction {};
class zelbmodFunction4L : public zelbmodFunction {};

// The process-wide objects, named like their classes (write
// `class zelbmodFunction0G` for the type after this point). Built before the
// library entry routine runs and destroyed after it ran for unloading.
extern class zelbmodFunction0G zelbmodFunction0G;
extern class zelbmodFunction1G zelbmodFunction1G;
extern class zelbmodFunction2G zelbmodFunction2G;
extern class zelbmodFunction3G zelbmodFunction3G;
extern class zelbmodFunction4G zelbmodFunction4G;

// The registered names, in registration order.
extern const char* const zelbmodFunctionNames[5];
