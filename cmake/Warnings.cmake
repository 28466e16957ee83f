# Project-wide warnings; third-party headers are included as SYSTEM by their packages.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
