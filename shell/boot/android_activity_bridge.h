#pragma once
// A once-per-process handle on the game's Android activity, taken from the engine's player class
// when first used and never refreshed.
#include "foundation/singleton.h"
#include "platform/android/android_java.h"

class AndroidActivityBridge : public CInstance<AndroidActivityBridge> {
 public:
  AndroidActivityBridge();
  // The activity's "is_gp_avalible" answer; a Java exception goes to the caller.
  bool is_gp_avalible();

  engine::android::AndroidJavaClass jc;
  engine::android::AndroidJavaObject jo;
};
