# The framework core, which both backends' rx4_ui compile (platform/ui over the window model,
# platform/win/ui over the system's windows): run-time classes, the ANSI code page, resources, the class
# factory, the registration of a control class, message maps and the members of the framework's classes
# that do not talk to a windowing system. Sets RX4_UI_CORE to their paths.
set(RX4_UI_CORE ansi.cpp runtime.cpp resources.cpp olefactory.cpp registration.cpp window_core.cpp
  dialog_core.cpp olecontrol_core.cpp)
list(TRANSFORM RX4_UI_CORE PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
