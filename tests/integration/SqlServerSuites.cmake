# Integration suites against throw-away SQL Server-compatible servers on
# loopback (Babelfish, TDS 7.4), started and stopped by
# scripts/sqlserver-test-server.sh as CTest fixtures. Every suite reaches the
# server the way the program does: QODBC, FreeTDS and the program's own
# connection string, as the program's login "velmora" (or the maintainer's
# "velmora_keeper"); its fixture rows go through tests/support/SqlServerCatalogue.
#
#   sqlserver_latin1   server collation sql_latin1_general_cp1_ci_as (the usual default)
#   sqlserver_chinese  server collation chinese_prc_ci_as (code page 936)
#   sqlserver_faults   a Latin-1 server of its own for the suite that stops and starts it
#
# A suite registered with velmora_sqlserver_suite() runs once per collation
# (tests NAME_latin1 and NAME_chinese). To add the SQL Server cases of a new
# statement: add a row or a test function to the suite that covers its window
# (test_sqlserver_program.cpp for the main and library windows), or give a new
# feature a suite of its own:
#
#   velmora_sqlserver_suite(test_sqlserver_history test_sqlserver_history.cpp)
#
# and start it with SqlServerCatalogue (see test_sqlserver_catalogue.cpp) and
# QSKIP(SqlServerCatalogue::missingServerReason()) in initTestCase().
#
# The test server is the repository's own (tests/sqlserver), or another copy
# named by the cache variable VELMORA_SQLSERVER_TEST_SERVER. Where it is missing, the fixtures and the
# suites report themselves skipped with the one line "SQL Server test server
# not found at PATH", which CTest lists among the tests that did not run.
set(VELMORA_SQLSERVER_TEST_SERVER "${PROJECT_SOURCE_DIR}/tests/sqlserver/test-server.sh"
    CACHE FILEPATH "The SQL Server-compatible test server script (test-server.sh)")
set(VELMORA_SQLSERVER_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/sqlserver-test-server.sh)
set(VELMORA_SQLSERVER_SKIP_LINE "SQL Server test server not found at")

function(velmora_sqlserver_server fixture folder collation)
  add_test(NAME ${fixture}_start COMMAND bash ${VELMORA_SQLSERVER_SCRIPT} start ${folder} ${collation})
  add_test(NAME ${fixture}_stop COMMAND bash ${VELMORA_SQLSERVER_SCRIPT} stop ${folder})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} LABELS "integration;sqlserver"
    TIMEOUT 240 SKIP_RETURN_CODE 77
    ENVIRONMENT "VELMORA_SQLSERVER_TEST_SERVER=${VELMORA_SQLSERVER_TEST_SERVER}")
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} LABELS "integration;sqlserver"
    TIMEOUT 120 ENVIRONMENT "VELMORA_SQLSERVER_TEST_SERVER=${VELMORA_SQLSERVER_TEST_SERVER}")
endfunction()

set(SQLSERVER_LATIN1_DIR ${CMAKE_CURRENT_BINARY_DIR}/sqlserver-latin1)
set(SQLSERVER_CHINESE_DIR ${CMAKE_CURRENT_BINARY_DIR}/sqlserver-chinese)
set(SQLSERVER_FAULTS_DIR ${CMAKE_CURRENT_BINARY_DIR}/sqlserver-faults)
velmora_sqlserver_server(sqlserver_latin1 ${SQLSERVER_LATIN1_DIR} sql_latin1_general_cp1_ci_as)
velmora_sqlserver_server(sqlserver_chinese ${SQLSERVER_CHINESE_DIR} chinese_prc_ci_as)
velmora_sqlserver_server(sqlserver_faults ${SQLSERVER_FAULTS_DIR} sql_latin1_general_cp1_ci_as)

# velmora_sqlserver_test(TEST TARGET FIXTURE folder): one CTest test of an
# already built suite on one server.
function(velmora_sqlserver_test test target fixture folder)
  add_test(NAME ${test} COMMAND ${target})
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT "${VELMORA_TEST_ENVIRONMENT}"
    LABELS "integration;sqlserver"
    TIMEOUT 600
    FIXTURES_REQUIRED ${fixture}
    RESOURCE_LOCK ${fixture}
    SKIP_REGULAR_EXPRESSION "${VELMORA_SQLSERVER_SKIP_LINE}")
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    "VELMORA_TEST_SQLSERVER_DIR=${folder}"
    "VELMORA_SQLSERVER_TEST_SERVER=${VELMORA_SQLSERVER_TEST_SERVER}")
endfunction()

function(velmora_sqlserver_target name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE velmora_test_support velmora_app)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VELMORA_SQLSERVER_SCRIPT="${VELMORA_SQLSERVER_SCRIPT}"
    VELMORA_PG_SCRIPT="${VELMORA_PG_SCRIPT}")
  add_dependencies(${name} UserINFO_fake)
endfunction()

# velmora_sqlserver_suite(NAME source...): the suite on both collations.
function(velmora_sqlserver_suite name)
  velmora_sqlserver_target(${name} ${ARGN})
  velmora_sqlserver_test(${name}_latin1 ${name} sqlserver_latin1 ${SQLSERVER_LATIN1_DIR})
  velmora_sqlserver_test(${name}_chinese ${name} sqlserver_chinese ${SQLSERVER_CHINESE_DIR})
endfunction()

velmora_sqlserver_suite(test_sqlserver_catalogue test_sqlserver_catalogue.cpp)
velmora_sqlserver_suite(test_sqlserver_program test_sqlserver_program.cpp)
velmora_sqlserver_suite(test_sqlserver_grants test_sqlserver_grants.cpp)
velmora_sqlserver_suite(test_sqlserver_history test_sqlserver_history.cpp)
target_compile_definitions(test_sqlserver_history PRIVATE VELMORA_ADMIN_BINARY="$<TARGET_FILE:velmora-admin>")
add_dependencies(test_sqlserver_history velmora-admin)
# The bookmark import and export through the main window.
velmora_sqlserver_suite(test_sqlserver_bookmarks test_sqlserver_bookmarks.cpp)
target_include_directories(test_sqlserver_bookmarks PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../bookmarks)
velmora_sqlserver_suite(test_sqlserver_site_restore test_sqlserver_site_restore.cpp)

# Suites shared with PostgreSQL, run here on the SQL Server catalogues.
foreach(collation latin1 chinese)
  string(TOUPPER ${collation} upper)
  velmora_sqlserver_test(test_sqlserver_installations_${collation} test_pg_installations
    sqlserver_${collation} ${SQLSERVER_${upper}_DIR})
endforeach()

velmora_sqlserver_target(test_sqlserver_faults test_sqlserver_faults.cpp)
velmora_sqlserver_test(test_sqlserver_faults test_sqlserver_faults sqlserver_faults ${SQLSERVER_FAULTS_DIR})

# The failure kinds suite, its rows on the SQL Server catalogue.
velmora_sqlserver_test(test_failure_kinds_sqlserver test_failure_kinds sqlserver_latin1 ${SQLSERVER_LATIN1_DIR})
