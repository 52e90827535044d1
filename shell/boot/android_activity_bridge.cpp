/*
 * Fetches the activity through the class handle, so jc must stay declared before jo, and forwards
 * queries to it.
 */
#include "shell/boot/android_activity_bridge.h"

#include "platform/android/java_core.h"

using engine::android::Player;

AndroidActivityBridge::AndroidActivityBridge()
    : jc(Player::kClassName), jo(jc.GetStatic<engine::android::AndroidJavaObject>(Player::kCurrentActivityField)) {}

bool AndroidActivityBridge::is_gp_avalible() { return jo.Call<bool>("is_gp_avalible"); }
