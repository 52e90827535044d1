# Runs the client on the assembled content and checks that it booted the game logic and quit.
file(REMOVE_RECURSE ${DATA})
execute_process(COMMAND ${CLIENT} --content ${CONTENT} --data ${DATA} --seconds 30
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${DATA})
message("${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the client exited with ${rc}")
endif()
foreach(line "Assembly load done:libovix_hotfix.so" "HotFixPanle: game logic running" "HotFixPanle: quitting"
       "HotFixPanle: table Items 3 records, 1003 Dragon Scale level 40 price 9000000000 added 2024-05-20 23:59:59"
       "HotFixPanle: table Texts 2 records, welcome ようこそ cost 300"
       "HotFixPanle: gametime 1" "HotFixPanle: encrypted value came back" "加密前：test string" "解密后：test string"
       "HotFixPanle: shop https://play.google.com/store/apps/details?id=com.ovix.sample" "HotFixPanle: ping "
       "CrowdSample: 120 frames, 200 movers, 200 released, 200 resting, pools emptied"
       "WidgetsSample: list shows items 30 to 69 of 1000 in 40 views, 40 active"
       "WidgetsSample: Item 30 outline vertices 360" "超链接信息：https://example.org/ovix"
       "WidgetsSample: link target https://example.org/ovix"
       "WidgetsSample: walker at 546.0 960.0 0.0, grid rendered 5 cells")
  string(FIND "${err}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing from the log: ${line}")
  endif()
endforeach()
if(err MATCHES "\\[(error|exception)\\]")
  message(FATAL_ERROR "the log has errors")
endif()
