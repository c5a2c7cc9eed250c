# CTest tests of a Python unittest script, one for each test method (NAME.Class.method), in place of one
# test for the whole script: ctest then spreads a long script over every core, and a failure names its
# method. A class that prepares its cases once (setUpClass, its own or a base class's in the script) is
# one test (NAME.Class), all its methods in one process: one process per method would prepare it again
# for each. The methods are read from the script's syntax tree (the test methods of its top-level
# classes), without running it; the build reads the script again when it changes.
#
#   zv_python_tests(NAME SCRIPT LABELS label... ENVIRONMENT VAR=value...)
function(zv_python_tests name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LABELS;ENVIRONMENT")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(
    COMMAND /usr/bin/python3 -c [=[
import ast, sys
tree = ast.parse(open(sys.argv[1], encoding="utf-8").read())
classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
def prepares_once(node):
    return (any(isinstance(item, ast.FunctionDef) and item.name == "setUpClass" for item in node.body) or
            any(isinstance(base, ast.Name) and base.id in classes and prepares_once(classes[base.id])
                for base in node.bases))
for node in classes.values():
    tests = [item.name for item in node.body if isinstance(item, ast.FunctionDef) and item.name.startswith("test")]
    if tests and prepares_once(node):
        print(node.name)
    else:
        for test in tests:
            print(f"{node.name}.{test}")
]=] ${script}
    OUTPUT_VARIABLE tests RESULT_VARIABLE result)
  string(REPLACE "\n" ";" tests "${tests}")
  list(REMOVE_ITEM tests "")
  if(NOT result EQUAL 0 OR NOT tests)
    message(FATAL_ERROR "${script}: no test method read (${result})")
  endif()
  foreach(test IN LISTS tests)
    add_test(NAME ${name}.${test} COMMAND /usr/bin/python3 ${script} ${test})
    set_tests_properties(${name}.${test} PROPERTIES LABELS "${arg_LABELS}" ENVIRONMENT "${arg_ENVIRONMENT}")
  endforeach()
endfunction()
