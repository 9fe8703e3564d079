# Files the CI's unity build compiles on their own: each holds file-local
# names that another file of its target holds too (the key constants of the
# records they read, the small helpers of a test). New ones show up as
# "redefinition" errors in a build with -DQUORVEL_CI_BUILD=ON; rename the
# file-local name, or list the file here.
function(quorvel_compile_alone target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${folder}/${file} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

quorvel_compile_alone(app_offline sale_outbox.cpp inventory_command_outbox.cpp)
quorvel_compile_alone(app_accounts staff_repository.cpp)

quorvel_compile_alone(platform_tests cloud_sdk/queries_test.cpp cloud_sdk/listeners_test.cpp
  cloud_sdk/transactions_test.cpp cloud_sdk/access_rules_test.cpp
  cloud_client_channel/channel_bridge_test.cpp)
quorvel_compile_alone(app_tests firebase/repository_write_test.cpp backoffice/purchasing_test.cpp
  backoffice/business_reports_test.cpp inventory/restock_and_dispositions_test.cpp
  backoffice/backoffice_pages_test.cpp firebase/workspace_sync_test.cpp inventory/stock_counts_test.cpp
  inventory/stock_transfers_test.cpp offline/business_child_outbox_test.cpp
  offline/inventory_command_outbox_test.cpp offline/sale_outbox_test.cpp offline/workspace_cache_test.cpp
  offline/workspace_journal_test.cpp offline/journal_crash_test.cpp shell/workspace_change_marks_test.cpp
  tutorial/tutorial_tour_test.cpp)
quorvel_compile_alone(host_tests firestore_bridge/firestore_parts_test.cpp)

# A test program gathers the files of many folders; a batch takes files of one
# folder only (as the programs of each folder did before they were joined), so
# one folder's `using namespace` never meets another's names.
function(quorvel_unity_by_folder target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  set(counts "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
    cmake_path(GET path PARENT_PATH directory)
    string(MAKE_C_IDENTIFIER "${directory}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()

quorvel_unity_by_folder(app_tests)
quorvel_unity_by_folder(platform_tests)
quorvel_unity_by_folder(host_tests)
