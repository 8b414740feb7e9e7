' A late-bound script client: the container driven through a script's own variables, with the
' platform's printer list. Prints "N passed, N failed" and quits with the failure count.
Option Explicit
Dim passed, failed
passed = 0
failed = 0

Sub Check(ok, what)
    If ok Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAILED: " & what
    End If
End Sub

On Error Resume Next
Dim o, r, reportName, orientation, number, parmName, parm, caption
Set o = CreateObject("Plindor.CrystalReportsContainer")
Check Err.Number = 0, "CreateObject: " & Err.Description
Err.Clear

r = o.OpenEngine()
Check Err.Number = 0 And r = 1, "OpenEngine answered " & r & " " & Err.Description
Err.Clear

reportName = "C:\Reports\Tally.rpt"
orientation = "Landscape"
r = o.StartPrintJob(reportName, orientation)
Check Err.Number = 0 And r = 1, "StartPrintJob answered " & r & " " & Err.Description
Check reportName = "C:\Reports\Tally.rpt", "report name after StartPrintJob"
Err.Clear

' Variables come back as converted to ANSI and back; literals are accepted too. (Wine's
' scripting lacks ChrW, so the texts stay inside the ANSI code page here.)
number = 1
parmName = "Stra" & Chr(223) & "e"
parm = Chr(128) & " 5"
r = o.SetParameterField(number, parmName, parm)
Check Err.Number = 0 And r = 1, "SetParameterField answered " & r & " " & Err.Description
Check parmName = "Stra" & Chr(223) & "e", "parameter name after the call: " & parmName
Check parm = Chr(128) & " 5", "parameter value after the call"
Check number = 1, "parameter number unchanged"
r = o.SetParameterField(2, "Year", "2026")
Check Err.Number = 0 And r = 1, "SetParameterField with literals " & Err.Description
Err.Clear

caption = "Vorschau " & Chr(228)
r = o.PrintToWindow(caption)
Check Err.Number = 0 And r = 1, "PrintToWindow answered " & r & " " & Err.Description
Check caption = "Vorschau " & Chr(228), "caption after PrintToWindow: " & caption
Err.Clear

' The overflow reaches the script as run-time error 6.
r = o.SetParameterField(-32768, "P", "v")
Check Err.Number = 6, "overflow raised error " & Err.Number
Err.Clear

r = o.CloseEngine()
Check Err.Number = 0 And r = 0, "CloseEngine answered " & r
Err.Clear

Set o = Nothing
WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
