# CTest tests of a Python unittest script, one for each test method (NAME.Class.method), in place of one
# test for the whole script: ctest then spreads a long script over every core, and a failure names its
# method. The methods are read from the script's syntax tree (the test methods of its top-level classes),
# without running it; the build reads the script again when it changes.
#
#   zv_python_tests(NAME SCRIPT LABELS label... ENVIRONMENT VAR=value...)
function(zv_python_tests name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LABELS;ENVIRONMENT")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(
    COMMAND /usr/bin/python3 -c [=[
import ast, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
for node in tree.body:
    if isinstance(node, ast.ClassDef):
        for item in node.body:
            if isinstance(item, ast.FunctionDef) and item.name.startswith("test"):
                print(f"{node.name}.{item.name}")
]=] ${script}
    OUTPUT_VARIABLE methods RESULT_VARIABLE result)
  string(REPLACE "\n" ";" methods "${methods}")
  list(REMOVE_ITEM methods "")
  if(NOT result EQUAL 0 OR NOT methods)
    message(FATAL_ERROR "${script}: no test method read (${result})")
  endif()
  foreach(method IN LISTS methods)
    add_test(NAME ${name}.${method} COMMAND /usr/bin/python3 ${script} ${method})
    set_tests_properties(${name}.${method} PROPERTIES LABELS "${arg_LABELS}" ENVIRONMENT "${arg_ENVIRONMENT}")
  endforeach()
endfunction()
