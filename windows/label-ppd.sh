#!/bin/sh
# A PPD for a 4 x 6 inch label printer of the given resolution (gray PostScript), for CUPS
# queues that Wine's PostScript driver prints to as to a shop's label printer.
# Usage: label-ppd.sh <dpi> > file.ppd
set -eu
dpi=$1
cat <<PPD
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VLM$dpi.PPD"
*Manufacturer: "Velmaris"
*Product: "(Velmaris Etiket $dpi)"
*ModelName: "Velmaris Etiket $dpi"
*ShortNickName: "Velmaris Etiket $dpi"
*NickName: "Velmaris Etiket $dpi"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: w288h432
*PageSize w288h432/4x6in: "<</PageSize[288 432]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: w288h432
*PageRegion w288h432/4x6in: "<</PageSize[288 432]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: w288h432
*ImageableArea w288h432/4x6in: "0 0 288 432"
*DefaultPaperDimension: w288h432
*PaperDimension w288h432/4x6in: "288 432"
*DefaultResolution: ${dpi}x${dpi}dpi
PPD
