$ErrorActionPreference = 'Stop'
$source = __SOURCE__
$target = __TARGET__
$appPid = __PID__
$expectedHash = __EXPECTED_HASH__
$backup = $target + '.update-backup'
$backupMade = $false
$logPath = Join-Path (Split-Path -Parent $source) ('apply-update-' + (Get-Date -Format 'yyyyMMdd-HHmmss') + '.log')

function Write-Log([string]$message) {
    $line = (Get-Date -Format 'yyyy-MM-dd HH:mm:ss.fff') + ' ' + $message
    Add-Content -LiteralPath $logPath -Value $line -Encoding UTF8
}

function Get-Sha256([string]$path) {
    (Get-FileHash -LiteralPath $path -Algorithm SHA256).Hash.ToLowerInvariant()
}

function Test-SameText([string]$left, [string]$right) {
    [string]::Equals($left, $right, [System.StringComparison]::OrdinalIgnoreCase)
}

function Get-TargetInstances {
    $name = [System.IO.Path]::GetFileNameWithoutExtension($target)
    @(Get-Process -Name $name -ErrorAction SilentlyContinue | Where-Object {
        $path = $null
        try { $path = $_.Path } catch { }
        $path -and (Test-SameText $path $target)
    })
}

function Start-Target {
    Start-Process -FilePath $target -WorkingDirectory (Split-Path -Parent $target) -PassThru
}

try {
    Write-Log 'Updater started.'
    for ($i = 0; $i -lt 120; $i++) {
        if (-not (Get-Process -Id $appPid -ErrorAction SilentlyContinue)) { break }
        Start-Sleep -Milliseconds 250
    }

    $remaining = Get-TargetInstances
    if ($remaining.Count -gt 0) {
        Write-Log ('Closing remaining app instances: ' + (($remaining | ForEach-Object { $_.Id }) -join ','))
        $remaining | Stop-Process -Force
    }
    $stillRunning = $true
    for ($i = 0; $i -lt 40; $i++) {
        if ((Get-TargetInstances).Count -eq 0) { $stillRunning = $false; break }
        Start-Sleep -Milliseconds 250
    }
    if ($stillRunning) { throw 'The previous version is still running.' }

    $downloadedHash = Get-Sha256 $source
    if (-not (Test-SameText $downloadedHash $expectedHash)) {
        throw ('Downloaded file hash mismatch: ' + $downloadedHash)
    }

    if (Test-Path -LiteralPath $backup) { Remove-Item -LiteralPath $backup -Force }
    Copy-Item -LiteralPath $target -Destination $backup -Force
    $backupMade = $true
    Copy-Item -LiteralPath $source -Destination $target -Force

    $installedHash = Get-Sha256 $target
    if (-not (Test-SameText $installedHash $expectedHash)) {
        throw ('Installed file hash mismatch: ' + $installedHash)
    }
    try { Unblock-File -LiteralPath $target } catch { }

    $process = Start-Target
    Start-Sleep -Milliseconds 1500
    if ($process.HasExited) {
        throw ('The new version exited immediately with code ' + $process.ExitCode)
    }

    Write-Log ('Update succeeded. New PID=' + $process.Id)
    try { Remove-Item -LiteralPath $source -Force } catch { }
    try { Remove-Item -LiteralPath $backup -Force } catch { }
    exit 0
} catch {
    $message = $_.Exception.Message
    Write-Log ('Update failed: ' + $message)
    # Only a backup made by this run is the version to go back to; an older one left by an
    # earlier failed run may hold an older program.
    if ($backupMade -and (Test-Path -LiteralPath $backup)) {
        Copy-Item -LiteralPath $backup -Destination $target -Force
        try { Unblock-File -LiteralPath $target } catch { }
        if ((Get-TargetInstances).Count -eq 0) { Start-Target | Out-Null }
    }
    if ($env:VIREO_UPDATE_TEST -ne '1') {
        try {
            Add-Type -AssemblyName System.Windows.Forms
            $text = "更新失败，旧版本已恢复。`r`n" + $message + "`r`n日志：" + $logPath
            [System.Windows.Forms.MessageBox]::Show($text, 'Vireo AI 更新') | Out-Null
        } catch { }
    }
    exit 1
}
