# Build settings of the YUV conversion paths in capture/, included after the
# csi_tool target exists. The AVX2 path carries its instruction set as a
# function attribute and is only called after a CPU check, so the library
# builds with the compiler's baseline flags on every architecture and needs
# nothing extra here.
