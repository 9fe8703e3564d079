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
# Each page and dialog file has its own labelled-button helper.
if(TARGET app_inventory_ui)
  set_target_properties(app_inventory_ui PROPERTIES UNITY_BUILD OFF)
endif()

quorvel_compile_alone(cloud_sdk_tests queries_test.cpp listeners_test.cpp transactions_test.cpp access_rules_test.cpp)
quorvel_compile_alone(business_repository_cloud_tests repository_write_test.cpp)
quorvel_compile_alone(backoffice_operations_tests purchasing_test.cpp business_reports_test.cpp)
quorvel_compile_alone(stock_operations_tests restock_and_dispositions_test.cpp)
quorvel_compile_alone(firestore_bridge_tests firestore_parts_test.cpp)
