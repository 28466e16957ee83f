# Project-wide warnings; third-party headers are included as SYSTEM by their packages.
# Templates and options are aggregates with a default for every member, filled
# with designated initializers that name only what differs from the default;
# -Wextra's missing-field-initializers would flag each of them.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
