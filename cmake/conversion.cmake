# Build settings of the YUV conversion kernels in capture/: included after the
# csi_tool target exists.
