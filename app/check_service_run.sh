#!/usr/bin/env bash
# Runs the client on the assembled content against a local account service and checks that the
# sample game logic initialised the SDK and quit cleanly.
# usage: check_service_run.sh CLIENT SERVICE CONTENT WORKDIR
set -euo pipefail
client=$1 service=$2 content=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$service" --port 0 --port-file "$work/port" >"$work/service.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
[ -s "$work/port" ] || { echo "the account service did not start"; cat "$work/service.log"; exit 1; }
"$client" --content "$content" --data "$work/data" --service "http://127.0.0.1:$(cat "$work/port")/" --seconds 60 \
  >"$work/client.out" 2>"$work/client.log"
cat "$work/client.log"
for line in "Assembly load done:libovix_hotfix.so" "ZarnSDK.Host: init result succ = True" "HotFixPanle: SDK ready" \
  "HotFixPanle: account road done" "HotFixPanle: trace events sent" "HotFixPanle: quitting"; do
  grep -qF "$line" "$work/client.log" || { echo "missing from the log: $line"; exit 1; }
done
# A rewarded ad, its revenue traced to the log service, then the support desk, whose callbacks
# write to standard output without line ends.
for line in "HotFixPanle: reward granted" "HotFixPanle: ad revenue sent"; do
  grep -qF "$line" "$work/client.log" || { echo "missing from the log: $line"; exit 1; }
done
# Remote push from the content configuration: the messaging module is the SDK's push service.
for line in "ZarnSDK.RemotePush created:" "ZarnSDK.Trace.FirebaseHelper CheckAndFixDependenciesAsync success." \
  "ZarnSDK.Trace.FirebaseHelper RequestPermissionAsync callback done:True"; do
  grep -qF "$line" "$work/client.log" || { echo "missing from the log: $line"; exit 1; }
done
# The in-game account interface: the wrong password's alert in the service's words, the busy
# cover on and off around the login, and the alert confirmed by a tap.
for line in "ZarnSDK.GUI.OnBusySwitchHandler:True, Login" "ZarnSDK.GUI.OnBusySwitchHandler:False, Login" \
  "ZarnSDK.GUI.ShowAlert:You are not allowed to do this." "Text_info rect=" "HotFixPanle: alert confirmed by Button_sure, closed"; do
  grep -qF "$line" "$work/client.log" || { echo "missing from the log: $line"; exit 1; }
done
# The in-game account road through the interface: the account view, a phone bound by code, the
# security questions, the password change and the deletion, each typed and tapped into its panel;
# no password, code or answer reaches the client log.
for line in "HotFixPanle: in-game view done" "HotFixPanle: phone bind done" "HotFixPanle: questions done" \
  "HotFixPanle: password change done" "HotFixPanle: deletion done"; do
  grep -qF "$line" "$work/client.log" || { echo "missing from the log: $line"; exit 1; }
done
for secret in "Sample123" "Sample456" "Sample789" "Wrong2468" "246810" "Bluebird" "Harbour" "Lantern"; do
  if grep -qF "$secret" "$work/client.log"; then echo "a password, code or answer in the client log"; exit 1; fi
done
# The account upkeep road: each step's line, and the deleted account's login refused with 404.
for line in "AccountSample.CheckUsable: usable = False" "AccountSample.BindPhoneNo: success = True" \
  "AccountSample.BindFacebook: success = True" \
  "AccountSample.ConfirmQuestionsForUpdate: success = True" "AccountSample.ChooseAvatar: outcome = 1" \
  "AccountSample.UploadAvatar: success = True" "AccountSample.FindBackPassword: success = True" \
  "AccountSample.LoginRecoveredPassword: success = True" "AccountSample.ResetPassword: success = True" \
  "AccountSample.LoginResetPassword: success = True" "AccountSample.DeleteAccount: success = True" \
  "AccountSample.LoginDeleted: success = False, error = 404" "HotFixPanle: upkeep road done" \
  "HotFixPanle: local notification scheduled"; do
  grep -qF "$line" "$work/client.log" || { echo "missing from the log: $line"; exit 1; }
done
# The panel road: a fresh account registered and logged in through the panels; the password and
# the code it types never reach the log.
grep -qF "HotFixPanle: panel road done" "$work/client.log" || { echo "missing from the log: HotFixPanle: panel road done"; exit 1; }
for secret in "Panel2468a" "Wrong1357a" "246810"; do
  if grep -qF "$secret" "$work/client.log"; then echo "a typed secret reached the log: $secret"; exit 1; fi
done
for text in "AIHelp init success" "AIHelp OnOpenCallBack" "AIHelp OnCloseCallBack"; do
  grep -qF "$text" "$work/client.out" || { echo "missing from the standard output: $text"; cat "$work/client.out"; exit 1; }
done
if grep -qE '^\[(error|exception)\]' "$work/client.log"; then
  echo "the log has errors"
  exit 1
fi
# The plug-in is installed: the device's language and region, and a device id kept in the data
# folder, so a second run with the same folder has the same id.
id_line() { grep -oE 'ZarnSDK.Runtime: language = [^,]*, region = [^,]*, id = zarn[^ ]*' "$1" | head -1; }
first=$(id_line "$work/client.log")
[ -n "$first" ] || { echo "no runtime line in the log"; exit 1; }
case "$first" in
  *"language = en, region = US, id = zarn"?*) ;;
  *) echo "unexpected client info: $first"; exit 1 ;;
esac
"$client" --content "$content" --data "$work/data" --service "http://127.0.0.1:$(cat "$work/port")/" --seconds 60 \
  >"$work/client2.out" 2>"$work/client2.log"
second=$(id_line "$work/client2.log")
[ "$first" = "$second" ] || { echo "the device id changed between runs: '$first' then '$second'"; exit 1; }
