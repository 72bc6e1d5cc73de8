#pragma once
// The ArgMax block's setup dialog: four tabs of its own (the function, the
// search, the output tables, further settings) and, with the tool library
// present, the block appearance tab. The function tab shows the user
// function as the model text holds it and hands it to the tool library's
// editor from two buttons. At OK the settings go back into the block, the
// appearance tab is applied, and a changed model text (or "EndStep=" flag)
// has the tool library build the new model, which is written with a ".res"
// backup and rebuilt by the host.
//
// The dialog's callback has no block object: what it needs of the block
// travels in hidden text fields of the form.
#include <cstdint>

#include "framework/accessors.h"
#include "framework/holders.h"
#include "hostapi/records.h"
#include "library/values.h"

// Control ids of the dialog.
enum W38_ArgMaxControl : int32_t {
  W38_AmStartOnCommand = 1,
  W38_AmAccurateMax = 2,
  W38_AmMemory = 3,
  W38_AmIterationsInCycle = 4,
  W38_AmEqualMaxDelta = 5,
  W38_AmToEndSteps = 6,
  W38_AmToFuncDelta = 7,
  W38_AmFuncDeltaIterations = 8,
  W38_AmFuncDeltaValue = 9,
  W38_AmPrecisionGrid = 10,
  W38_AmRemovePlateau = 11,
  W38_AmAddMaxToTables = 12,
  W38_AmAccurateArgMax = 13,
  W38_AmTabToEndSteps = 14,
  W38_AmTabPrecisionGrid = 15,
  W38_AmTabToFuncDelta = 16,
  W38_AmTabFuncDeltaValue = 17,
  W38_AmTabFuncDeltaIterations = 18,
  W38_AmFilterDelta = 19,
  W38_AmWaitCycles = 20,
  W38_AmFunctionName = 1000,
  W38_AmFunctionText = 1001,
  W38_AmParameterList = 1002,
  W38_AmEditFunction = 1003,
  W38_AmEditOutTables = 1004,
  // Hidden texts between the setup and the callback.
  W38_AmTemplateField = 2000,
  W38_AmModelField = 2001,
  W38_AmMarkerField = 2002,
  W38_AmBlockInfoField = 2003,
  W38_AmErrorBlockField = 2004,
  W38_AmMaximizedLabelField = 2005,
  W38_AmInputsLabelField = 2006,
};

// The block's settings with their defaults, by value: the block holds one,
// the dialog edits a copy that the block takes back at OK.
struct W38_ArgMaxSettings {
  int noautostart = 0;
  int deepsearch = 0;
  double chunkSizeMb = 4.0;
  int tactcount = 1000;
  double equalMaxDelta = 0.001;
  int precToEndSteps = 1;
  int precToDf = 1;
  int dfCycles = 5;
  double dfDelta = 1e-05;
  int precGridSize = 0;
  int noPlateau = 0;
  int tabAfterCalc = 1;
  int tabPrecCalc = 1;
  int tabPrecToEndSteps = 1;
  int tabPrecToDf = 1;
  int tabDfCycles = 5;
  double tabDfDelta = 1e-05;
  int tabPrecGridSize = 0;
  double dfFilter = 1e-05;
  int startCycles = 20;
};

// What one setup run reads and writes of the block.
struct W38_ArgMaxSetupBlock {
  BlockData* block;
  int funcInIndex;
  const char* functionTitle;  // the instance's title for the appearance text
  W38_ArgMaxSettings* settings;
  int* trParams;
  zelbmodSetupString* trText;
  W38_String* receivedFuncText;
  int* restartNeeded;
  zelbmodVarS* start;
};

// The whole setup of call mode 5. *result := 1 after OK, 0 after cancel;
// untouched when the setup is refused (open model editor) or no form can be
// made. True when the settings were read back (OK).
bool W38_ArgMaxSetup(const W38_ArgMaxSetupBlock& b, int32_t* result);

// out := "EndStep=1" when the accurate-maximum and to-end-steps check boxes
// are both on, else "EndStep=0".
void W38_ArgMaxEndStepText(ZelObject form, W38_String* out);

// Fills the function name, the function text and the parameter list text
// (the maximised parameters and the block inputs, each as a labelled line).
void W38_ArgMaxParameterListText(ZelObject form, const W38_String* functionText,
                                 const W38_String* inputList, const W38_String* maximizedList,
                                 const W38_String* functionName);

// The dialog's control callback: enabling rules, the two edit buttons and
// the resumed editor, showing a block the tool reported an error in.
void ZELCALL W38_ArgMaxDialogCallback(ZelObject form, const FormEvent* event);
